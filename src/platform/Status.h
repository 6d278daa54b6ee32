#pragma once

// The one error convention of the core: an operation gives back a Status that
// is either success or the errno value that made it fail.

#include <string>

namespace sorvel {

class [[nodiscard]] Status {
public:
    constexpr Status() = default;
    static constexpr Status success() { return Status(); }
    static constexpr Status failure(int error) { return Status(error == 0 ? -1 : error); }

    constexpr bool ok() const { return error_ == 0; }
    constexpr explicit operator bool() const { return ok(); }
    // The errno value of a failure; 0 on success, -1 when no errno applied.
    constexpr int error() const { return error_; }

private:
    constexpr explicit Status(int error) : error_(error) {}
    int error_ = 0;
};

// " (Read-only file system)": the system's words for an errno value, to end
// an error line with; "" where no errno applies.
std::string errorReason(int error);

}  // namespace sorvel
