#pragma once
// Stand-in for Android local sockets over Linux abstract AF_UNIX names. Abstract names are
// shared by every process in a network namespace, so tests give each process its own prefix.
#include <sys/types.h>

#include <functional>
#include <string>

#define ANDROID_SOCKET_NAMESPACE_ABSTRACT 0
#define ANDROID_SOCKET_NAMESPACE_RESERVED 1
#define ANDROID_SOCKET_NAMESPACE_FILESYSTEM 2

extern "C" {
// Listening socket bound to `name`; returns the descriptor or -1.
int socket_local_server(const char* name, int namespaceId, int type);
// Client side, for tests and tools: connected descriptor or -1.
int socket_local_client(const char* name, int namespaceId, int type);
}

namespace platform {
namespace localsocket {

void SetNamePrefix(const std::string& prefix);
std::string NamePrefix();

// User name of the peer of a connected socket, from SO_PEERCRED and the resolver below;
// empty when unknown.
std::string PeerUserName(int fd);
// Resolver from uid to user name; the default asks getpwuid. Pass nullptr to restore it.
void SetUserNameResolver(std::function<std::string(uid_t)> resolver);

}  // namespace localsocket
}  // namespace platform
