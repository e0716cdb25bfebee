#!/usr/bin/env bash
# Runs scripts/check-include-directions.sh over small trees built here: a clean one, which
# must pass, and copies of it with one include planted against the floors, which must fail
# and name the include.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-include-directions.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# put <tree> <file> <include lines...>
put() {
    local tree="$1" file="$2"
    shift 2
    mkdir -p "$(dirname "$tree/$file")"
    printf '#include %s\n' "$@" >>"$tree/$file"
}

# One file on each floor, each including the floors below it as the real tree does.
cleanTree() {
    local t="$1"
    put "$t" core/common/Error.hpp '<string>' '<queue>' '<qrencode.h>' '"BuildInfo.hpp"'
    put "$t" core/lifecycle/AppState.hpp '"core/common/Error.hpp"'
    put "$t" calendar/Event.hpp '"core/common/Error.hpp"' '<core/common/Error.hpp>' '<nlohmann/json.hpp>'
    put "$t" transcription/Transcript.hpp '"calendar/Event.hpp"'
    put "$t" summary/Summary.hpp '"core/common/Error.hpp"'
    put "$t" recording/Session.hpp '"calendar/Event.hpp"' '"./Local.hpp"'
    put "$t" pipeline/Job.cpp '"transcription/Transcript.hpp"' '"summary/Summary.hpp"' '"recording/Session.hpp"'
    put "$t" automation/Rule.hpp '"pipeline/Job.hpp"' '"../recording/Session.hpp"'
    put "$t" localapi/Handlers.cpp '"automation/Rule.hpp"' '"core/lifecycle/AppState.hpp"'
    put "$t" lifecycle/Environment.hpp '"summary/Summary.hpp"' '"localapi/Handlers.hpp"'
    put "$t" dashboard/ViewModel.hpp '<QtCore/QObject>' '<QtConcurrent/QtConcurrent>' '"lifecycle/Environment.hpp"'
    if pkg-config --exists Qt6Core 2>/dev/null; then
        put "$t" dashboard/ViewModel.cpp '<QObject>' '<QString>' '<QFuture>' '<QtConcurrent>' '<qstring.h>'
    fi
    put "$t" views/design/Tokens.hpp '<QColor>' '"core/common/Error.hpp"'
    mkdir -p "$t/views/design/icons"  # a folder inside a floor's folder
    put "$t" views/components/Card.hpp '<QWidget>' '"views/design/Tokens.hpp"'
    put "$t" views/panes/StatusPane.cpp '"views/components/Card.hpp"' '"../design/Tokens.hpp"' '"dashboard/ViewModel.hpp"' \
        '<views/components/Card.hpp>'
    put "$t" views/settings/Page.cpp '"views/components/Card.hpp"' '"views/settings/Field.hpp"'
    put "$t" views/window/MainWindow.cpp '<QWidget>' '<QtGui/QColor>' '"dashboard/ViewModel.hpp"' \
        '"views/panes/StatusPane.hpp"' '"views/settings/Page.hpp"' '"views/design/Tokens.hpp"'
    put "$t" app/Shell.cpp '<QApplication>' '"views/window/MainWindow.hpp"' '"core/common/Error.hpp"'
    put "$t" main.cpp '<QApplication>' '"app/Shell.hpp"' '"BuildInfo.hpp"'
}

failures=0
n=0
clean="$work/clean"
cleanTree "$clean"
if ! output="$(bash "$check" "$clean" 2>&1)"; then
    echo "FAIL: the clean tree was refused:"
    echo "$output"
    failures=1
fi

# Each case: a name, the file planted, the include it holds, and what the report must say.
cases=(
    "a longer loop|pipeline/Up.cpp|\"localapi/Handlers.hpp\"|src/pipeline includes src/localapi, a floor above it: src/pipeline/Up.cpp:1:"
    "the local API includes the composition root|localapi/Up.cpp|\"lifecycle/Environment.hpp\"|src/localapi includes src/lifecycle, a floor above it: src/localapi/Up.cpp:1:"
    "one floor up|calendar/Up.hpp|\"recording/Session.hpp\"|src/calendar includes src/recording, a floor above it: src/calendar/Up.hpp:1:"
    "up through a relative path|pipeline/Up.cpp|\"../lifecycle/Environment.hpp\"|src/pipeline includes src/lifecycle, a floor above it: src/pipeline/Up.cpp:1:"
    "views include the shell|views/window/Up.cpp|\"app/Shell.hpp\"|src/views includes src/app, a floor above it: src/views/window/Up.cpp:1:"
    "a generic widget includes a pane|views/components/Up.cpp|\"views/panes/StatusPane.hpp\"|src/views/components includes src/views/panes, a floor above it: src/views/components/Up.cpp:1:"
    "the design includes the window through a relative path|views/design/Up.hpp|\"../window/MainWindow.hpp\"|src/views/design includes src/views/window, a floor above it: src/views/design/Up.hpp:1:"
    "a pane includes a settings page|views/panes/Side.cpp|\"views/settings/Page.hpp\"|src/views/panes includes src/views/settings, a folder of its own floor: src/views/panes/Side.cpp:1:"
    "a settings page includes a pane|views/settings/Side.cpp|\"views/panes/StatusPane.hpp\"|src/views/settings includes src/views/panes, a folder of its own floor: src/views/settings/Side.cpp:1:"
    "a views folder on no floor|views/extras/Extra.cpp|\"views/design/Tokens.hpp\"|src/views/extras is on no floor of src/views"
    "a file at the top of views|views/Extra.cpp|\"views/design/Tokens.hpp\"|src/views/Extra.cpp is on no floor of src/views"
    "the core includes a subsystem|core/common/Up.hpp|\"localapi/Handlers.hpp\"|src/core includes src/localapi, a floor above it: src/core/common/Up.hpp:1:"
    "same floor|transcription/Side.cpp|\"summary/Summary.hpp\"|src/transcription includes src/summary, a folder of its own floor: src/transcription/Side.cpp:1:"
    "Qt in the core|core/common/Text.hpp|<QString>|src/core includes Qt, which only src/dashboard, src/views and src/app may: src/core/common/Text.hpp:1:"
    "Qt header by file name|recording/Text.cpp|<QtCore/qstring.h>|src/recording includes Qt, which only src/dashboard, src/views and src/app may: src/recording/Text.cpp:1:"
    "Qt in the pipeline|pipeline/Thread.cpp|<QThread>|src/pipeline includes Qt, which only src/dashboard, src/views and src/app may: src/pipeline/Thread.cpp:1:"
    "widgets in the view model|dashboard/Colour.hpp|<QWidget>|src/dashboard may include Qt Core only: src/dashboard/Colour.hpp:1:"
    "Qt GUI module in the view model|dashboard/Colour.cpp|<QtGui/QColor>|src/dashboard may include Qt Core only: src/dashboard/Colour.cpp:1:"
    "a generic widget includes a pane in angle brackets|views/components/Up.cpp|<views/panes/LogsPane.hpp>|src/views/components includes src/views/panes, a floor above it: src/views/components/Up.cpp:1:"
    "the view model includes a pane in angle brackets|dashboard/Up.cpp|<views/panes/LogsPane.hpp>|src/dashboard includes src/views, a floor above it: src/dashboard/Up.cpp:1:"
    "the core includes the shell in angle brackets|core/common/Up.hpp|<app/AppDelegate.hpp>|src/core includes src/app, a floor above it: src/core/common/Up.hpp:1:"
    "same floor in angle brackets|summary/Side.cpp|<recording/Session.hpp>|src/summary includes src/recording, a folder of its own floor: src/summary/Side.cpp:1:"
    "a folder on no floor|extras/Extra.cpp|\"core/common/Error.hpp\"|src/extras is on no floor"
    "a file at the top beside main.cpp|Extra.cpp|\"core/common/Error.hpp\"|src/Extra.cpp is on no floor"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name file include expected <<<"$entry"
    tree="$work/$((++n))"
    cleanTree "$tree"
    put "$tree" "$file" "$include"
    if output="$(bash "$check" "$tree" 2>&1)"; then
        echo "FAIL: $name: $file including $include passed the check"
        failures=1
    elif [[ "$output" != *"$expected"* ]]; then
        echo "FAIL: $name: the report does not say \"$expected\":"
        echo "$output"
        failures=1
    fi
done
exit "$failures"
