#pragma once
// Helpers the transports and connections use on raw socket descriptors.

namespace resip
{

// fcntl get then set; true when the set succeeds.
bool makeSocketNonBlocking(int socket);
bool makeSocketBlocking(int socket);

// The result of close(2); both the close and a failure are logged.
int closeSocket(int socket);

// The pending error (SO_ERROR); 0 when it cannot be read.
int getSocketError(int socket);

// Sets SO_RCVBUF as close to goal as the system allows: the size set, or -1 when the goal
// is below 1024 or not even 2048 bytes are accepted.
int setSocketRcvBufLen(int socket, int goal);

// Raises RLIMIT_NOFILE to at least target: target, or -1 when it cannot be changed.
int increaseLimitFds(unsigned int target);

}  // namespace resip
