#pragma once

// Temporary work folders in the system's temporary folder, deleted with
// everything in them when the last handle is released.

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

#include <memory>

namespace vellaio::file {

using korvel_common::Task;

// A handle on a temporary folder. Copies share the folder; the release of the
// last copy deletes the folder and its whole content on the releasing thread,
// never following a link out of it, and ignores what the deletion cannot
// remove. A handle may be moved to and released on any thread.
class TempFolder {
public:
    // An empty handle, like a moved-from one: it owns no folder and its path is empty.
    TempFolder() = default;

    Path const& path() const { return m_path; }

private:
    friend Task<Result<TempFolder>> tempdir();
    struct Ownership;

    TempFolder(Path path, std::shared_ptr<Ownership const> ownership)
        : m_path(std::move(path)), m_ownership(std::move(ownership))
    {}

    Path m_path;
    std::shared_ptr<Ownership const> m_ownership;
};

// Creates a new empty folder "atmpd_" + a random lowercase version-4 UUID in
// the system temporary folder, readable only by the current user. Fails with
// TempFileError: the invalid-directory kind when the system temporary folder
// is missing or not a folder, the I/O kind when the creation fails (after 16
// names that all existed already, the last "already exists" error).
Task<Result<TempFolder>> tempdir();

} // namespace vellaio::file
