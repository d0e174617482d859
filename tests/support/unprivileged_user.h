#pragma once
// Running a piece of a test as an unprivileged user, so folder permissions apply even when the tests
// run as root (root writes into a read-only folder regardless).
#include <sys/fsuid.h>
#include <unistd.h>

namespace gt::test
{
// Runs body with this thread's file-system identity set to "nobody" when it is root; as it is
// otherwise.
template <typename Body> void asUnprivilegedUser(Body&& body)
{
    const bool wasRoot = ::geteuid() == 0;
    if (wasRoot)
        ::setfsuid(65534);
    body();
    if (wasRoot)
        ::setfsuid(0);
}
} // namespace gt::test
