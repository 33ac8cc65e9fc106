/*
 * Builds the security attributes that give a new file or folder to the current account alone.
 * make() reads the account's identifier from the process token and writes an access list with one
 * entry for it; attributes() then wraps that list in a descriptor. The list has to be there first,
 * since the descriptor only points at it.
 */
#include "platform/windows/owner_only_acl.h"

#include "platform/windows/unique_handle.h"
#include "platform/windows/win_status.h"

namespace kiv::platform::windows_backend {

std::vector<BYTE> current_user_sid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    // The first call has no buffer and only fills in the size needed; 0 left here means the token
    // told nothing.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    // User.Sid points into buffer, so the identifier is copied out before buffer goes away.
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    std::vector<BYTE> out(::GetLengthSid(sid));
    if (!::CopySid(static_cast<DWORD>(out.size()), out.data(), sid)) return {};
    return out;
}

Result<OwnerOnlyAcl> OwnerOnlyAcl::make() {
    Result<OwnerOnlyAcl> out;
    OwnerOnlyAcl& made = out.value;
    made.sid_ = current_user_sid();
    if (made.sid_.empty()) return {from_last_error("read the account"), {}};
    // ACCESS_ALLOWED_ACE already counts the identifier's first four bytes, so there is a little
    // room to spare: a 28-byte identifier gives 8 + 12 + 28 = 48 where 44 would do.
    const DWORD size =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(made.sid_.size());
    made.acl_.assign(size, 0);
    // Folders hand the same single entry down to what is made inside them.
    if (!::InitializeAcl(made.acl(), size, ACL_REVISION) ||
        !::AddAccessAllowedAceEx(made.acl(), ACL_REVISION,
                                 OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                 made.sid_.data()))
        return {from_last_error("make the access list"), {}};
    return out;
}

// The pointers lead into this object, so they are set here on each call and not in make(), whose
// result may still be moved.
SECURITY_ATTRIBUTES* OwnerOnlyAcl::attributes() {
    ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl(), FALSE);
    // Protected: the parent folder's inheritable entries are not added.
    ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    return &attributes_;
}

}  // namespace kiv::platform::windows_backend
