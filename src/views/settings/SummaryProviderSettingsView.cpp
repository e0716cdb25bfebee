#include "views/settings/SummaryProviderSettingsView.hpp"

// The base has no behaviour of its own; this file gives its meta-object a home.
