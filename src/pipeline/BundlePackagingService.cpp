/*
 * Makes the bundle by running zip in the meeting folder, and judges an existing one by the names
 * unzip lists. `bundleItems` is the one list behind both making and checking, so the two agree on
 * what belongs inside. It looks for the summary on disk at each call, so an archive made before
 * the summary was written counts as incomplete.
 */
#include "pipeline/BundlePackagingService.hpp"

#include <algorithm>
#include <system_error>

#include "core/cli/CLIPathResolver.hpp"
#include "pipeline/PipelineProcessRunner.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {
bool isRegularFile(const fs::path& path) {
    // With an error code, a path that is missing or cannot be examined gives false instead of an
    // exception.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}
}  // namespace

BundlePackagingService::BundlePackagingService(ToolResolver zipURLResolver, ToolResolver unzipURLResolver)
    : zipURLResolver_(zipURLResolver ? std::move(zipURLResolver)
                                     : ToolResolver(&CLIPathResolver::resolveZip)),
      unzipURLResolver_(unzipURLResolver ? std::move(unzipURLResolver)
                                         : ToolResolver(&CLIPathResolver::resolveUnzip)) {}

std::vector<std::string> BundlePackagingService::bundleItems(const fs::path& folder) {
    std::vector<std::string> items{std::string(systemMP3FileName), std::string(microphoneMP3FileName),
                                   "transcript.txt", "transcript_merged.json"};
    if (isRegularFile(folder / "summary.md")) items.emplace_back("summary.md");
    return items;
}

void BundlePackagingService::createBundleZip(const fs::path& folder, const fs::path& bundleURL,
                                             std::stop_token stop) const {
    const std::string bundleName = bundleURL.filename().string();
    const fs::path temporary = folder / (bundleName + ".tmp");
    const auto items = bundleItems(folder);
    // Checked before zip starts: the first missing item throws while any earlier archive is still
    // untouched.
    for (const auto& item : items)
        if (!isRegularFile(folder / item))
            throw BundleItemMissingError("Cannot create " + bundleName + ": " + item + " is missing in " +
                                         folder.string() + ".");
    // zip adds to an archive that already exists, so a leftover from a stopped run must go first.
    // The link itself is examined, not its target, so a dangling link is found and removed too.
    if (fs::exists(fs::symlink_status(temporary))) fs::remove(temporary);

    ProcessRequest request;
    request.executable = zipURLResolver_();
    request.arguments = {"-q", temporary.filename().string()};
    request.arguments.insert(request.arguments.end(), items.begin(), items.end());
    // The items are bare names relative to this folder, so the members carry no path and
    // `isComplete` can compare them directly.
    request.workingDirectory = folder;
    request.inheritOutput = true;
    PipelineProcessRunner::run(request, "zip failed creating " + bundleName, stop);

    PipelineProcessRunner::publishOutput(temporary, bundleURL);
}

std::vector<std::string> BundlePackagingService::bundleMembers(const fs::path& bundleURL,
                                                               std::stop_token stop) const {
    ProcessRequest request;
    request.executable = unzipURLResolver_();
    // Prints one member name per line and no header, which is what the loop below splits.
    request.arguments = {"-Z1", bundleURL.string()};
    request.captureStandardOutput = true;
    const ProcessResult result =
        PipelineProcessRunner::run(request, "unzip failed listing " + bundleURL.filename().string(), stop);
    std::vector<std::string> members;
    std::string line;
    for (const char c : result.standardOutput) {
        if (c == '\n') {
            if (!line.empty()) members.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    // Keeps a last name without a line end: "a.mp3\r\nb.txt" gives "a.mp3" and "b.txt".
    if (!line.empty()) members.push_back(line);
    return members;
}

bool BundlePackagingService::isComplete(const fs::path& folder, const fs::path& bundleURL,
                                        std::stop_token stop) const {
    if (!isRegularFile(bundleURL)) return false;
    const auto members = bundleMembers(bundleURL, stop);
    const auto items = bundleItems(folder);
    // Members beyond the required ones do no harm; only a missing one makes the archive
    // incomplete.
    return std::all_of(items.begin(), items.end(), [&](const std::string& item) {
        return std::find(members.begin(), members.end(), item) != members.end();
    });
}

}  // namespace corvane
