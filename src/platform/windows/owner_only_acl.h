// The Windows form of mode 0600/0700: an access list that grants the current account alone
// full control and takes nothing from the parent folder. Made once per use; any thread.
#pragma once

#include <vector>

#include <windows.h>

#include "common/result.h"

namespace kiv::platform::windows_backend {

// The current account's security identifier, as bytes; empty when the token cannot be read.
std::vector<BYTE> current_user_sid();

class OwnerOnlyAcl {
public:
    // Fails when the account or the list cannot be made.
    static Result<OwnerOnlyAcl> make();

    PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }
    // For CreateFileW / CreateDirectoryW; valid while this object lives and is not moved.
    SECURITY_ATTRIBUTES* attributes();

private:
    std::vector<BYTE> sid_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace kiv::platform::windows_backend
