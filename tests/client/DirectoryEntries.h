#pragma once

#include "protocol/DirectoryText.h"

namespace kro::test {

// An enabled user whose display name is the id, as most directory tests want.
inline DirectoryEntry enabledUser(const char* id, const char* deptId, const char* deptName) {
    DirectoryEntry e;
    e.userId = id;
    e.displayName = id;
    e.deptId = deptId;
    e.deptName = deptName;
    e.disabled = "False";
    return e;
}

}  // namespace kro::test
