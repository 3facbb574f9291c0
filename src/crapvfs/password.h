// password.h -- the process-wide password for encrypted CRAP entries.
//
// One password serves every interpreter and every archive of the process.
#pragma once

#include <string>

namespace bootnest::crapvfs {

// Stores the password's bytes; an empty value leaves no password stored.
void SetPassword(std::string bytes);
// Whether a password is stored now.
bool HasPassword();
// The stored password's bytes (empty when none).
std::string Password();

}  // namespace bootnest::crapvfs
