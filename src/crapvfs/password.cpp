// password.cpp -- the process-wide password for encrypted CRAP entries.
#include "crapvfs/password.h"

#include <mutex>

namespace bootnest::crapvfs {

namespace {
std::mutex passwordMutex;
std::string storedPassword;
}  // namespace

void SetPassword(std::string bytes) {
    std::lock_guard<std::mutex> lock(passwordMutex);
    storedPassword = std::move(bytes);
}

bool HasPassword() {
    std::lock_guard<std::mutex> lock(passwordMutex);
    return !storedPassword.empty();
}

std::string Password() {
    std::lock_guard<std::mutex> lock(passwordMutex);
    return storedPassword;
}

}  // namespace bootnest::crapvfs
