/*
 * Ties a uniquely named folder to the lifetime of one object, which creates it on construction and
 * alone removes it, hence no copies.
 */
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvane::test {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "corvane-test") {
        // mkdtemp replaces the six X characters inside `pattern` itself, so afterwards the string
        // holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken away the owner's rights to the folder, which would stop its
        // removal. Errors go to `ec` because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace corvane::test
