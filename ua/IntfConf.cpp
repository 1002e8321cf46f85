/*
 * Looks up a named interface's address and MTU, and converts addresses between bytes and text.
 * Init opens one datagram socket, held in mSocket, which the IPv4 address and MTU queries need;
 * until then they return an empty string or -1. The IPv6 class takes its address from the kernel's
 * table instead, so that lookup works without Init, while its MTU query still depends on it. Close
 * gives the descriptor back, after which Init can open a new one.
 */
#include "ua/IntfConf.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/Log.h"

IntfConf::IntfConf() : mSocket(-1) {}

IntfConf::~IntfConf() {}

void IntfConf::InitSockAddrIn(sockaddr* addr, unsigned char* bytes) {
  // The caller's storage must hold a whole sockaddr_in. The bytes are taken in network order and
  // copied unchanged.
  sockaddr_in* in = reinterpret_cast<sockaddr_in*>(addr);
  std::memset(in, 0, sizeof(*in));
  in->sin_family = AF_INET;
  in->sin_port = 0;
  std::memcpy(&in->sin_addr, bytes, 4);
}

char* IntfConf::AddressNToP(unsigned char* bytes, char* buffer, int size) {
  if (!bytes || !buffer || size <= 0) return nullptr;
  // inet_ntop returns the caller's own writable buffer as const, hence the cast. It gives null
  // when size is too small; 16 bytes fit every IPv4 text with its terminator.
  return const_cast<char*>(inet_ntop(AF_INET, bytes, buffer, socklen_t(size)));
}

unsigned char* IntfConf::AddressPToN(char const* text, unsigned char* bytes) {
  if (!text || !bytes) return nullptr;
  return inet_pton(AF_INET, text, bytes) == 1 ? bytes : nullptr;
}

int IntfConf::OpenSocket(int family) {
  // An open socket counts as success whatever family is asked for, so a second Init neither
  // replaces nor leaks the descriptor.
  if (mSocket != -1) return 0;
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    IMS_LOG(2, "socket() failed: %s", std::strerror(errno));
    return -1;
  }
  mSocket = fd;
  return 0;
}

int IntfConf::Init() { return OpenSocket(AF_INET); }

std::string IntfConf::GetAddrByInf(char const* interfaceName) {
  if (mSocket == -1 || !interfaceName) return std::string();
  ifreq req;
  std::memset(&req, 0, sizeof(req));
  // Copying at most IFNAMSIZ - 1 bytes into the zeroed struct keeps the name terminated; a longer
  // name is cut.
  std::strncpy(req.ifr_name, interfaceName, IFNAMSIZ - 1);
  if (::ioctl(mSocket, SIOCGIFADDR, &req) != 0) return std::string();
  // ifr_addr is a generic sockaddr, so the family is checked before it is read as sockaddr_in.
  if (req.ifr_addr.sa_family != AF_INET) return std::string();
  sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&req.ifr_addr);
  char text[20];
  if (!AddressNToP(reinterpret_cast<unsigned char*>(&in->sin_addr), text, sizeof(text)))
    return std::string();
  return text;
}

int IntfConf::GetMtu(char const* interfaceName) {
  if (mSocket == -1 || !interfaceName) return -1;
  ifreq req;
  std::memset(&req, 0, sizeof(req));
  std::strncpy(req.ifr_name, interfaceName, IFNAMSIZ - 1);
  if (::ioctl(mSocket, SIOCGIFMTU, &req) != 0) return -1;
  return req.ifr_mtu;
}

void IntfConf::Close() {
  if (mSocket != -1) {
    ::close(mSocket);
    // Resetting to -1 makes a second Close do nothing and lets OpenSocket open again.
    mSocket = -1;
  }
}

IntfConfV6::IntfConfV6() {}

IntfConfV6::~IntfConfV6() {}

char* IntfConfV6::AddressNToP(unsigned char* bytes, char* buffer, int size) {
  if (!bytes || !buffer || size <= 0) return nullptr;
  return const_cast<char*>(inet_ntop(AF_INET6, bytes, buffer, socklen_t(size)));
}

unsigned char* IntfConfV6::AddressPToN(char const* text, unsigned char* bytes) {
  if (!text || !bytes) return nullptr;
  return inet_pton(AF_INET6, text, bytes) == 1 ? bytes : nullptr;
}

int IntfConfV6::Init() { return OpenSocket(AF_INET6); }

void IntfConfV6::InitSockAddrIn(in6_addr* addr, unsigned char* bytes) {
  std::memcpy(addr->s6_addr, bytes, 16);
}

namespace {

struct TableForTest {
  std::mutex mutex;
  std::string path;
};

TableForTest& tableForTest() {
  // Built on first use and never destroyed, so it stays usable while other statics are torn down
  // at exit.
  static TableForTest& t = *new TableForTest();
  return t;
}

}  // namespace

void IntfConfV6::SetTableForTest(const std::string& path) {
  std::lock_guard<std::mutex> g(tableForTest().mutex);
  tableForTest().path = path;
}

std::string IntfConfV6::GetAddrByInf(char const* interfaceName) {
  std::string path;
  {
    // The path is copied under the lock, so the file is read without holding it.
    std::lock_guard<std::mutex> g(tableForTest().mutex);
    path = tableForTest().path;
  }
  if (path.empty()) path = IF_INET6_PATH;
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) {
    IMS_LOG(1, "%s(): Couldn't open proc file %s", "GetAddrByInf", IF_INET6_PATH);
    return std::string();
  }
  std::string result;
  char line[256];
  while (std::fgets(line, sizeof(line), file)) {
    // A line longer than the buffer counts as one line; its rest is dropped.
    if (!std::strchr(line, '\n')) {
      int c;
      while ((c = std::fgetc(file)) != EOF && c != '\n') {
      }
    }
    unsigned int b[16];
    unsigned int index, prefix, scope, flags;
    char name[16] = {0};
    // 21 conversions make a full line: 16 address bytes of two hex digits each, four hex numbers
    // and the name. %15s leaves room for the terminator in name.
    int n = std::sscanf(line,
                        "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x"
                        // The kernel pads the index and the flags to two digits, no more:
                        // an interface numbered 256 or above takes three.
                        " %x %x %x %x %15s",
                        &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9],
                        &b[10], &b[11], &b[12], &b[13], &b[14], &b[15], &index, &prefix, &scope,
                        &flags, name);
    if (n != 21) continue;  // a corrupt line gives nothing
    if (!interfaceName || std::strcmp(name, interfaceName) != 0 || scope != 0) continue;
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(b[i]);
    char text[100];
    // Assigned only on success, so a failed conversion keeps the address found earlier.
    if (AddressNToP(bytes, text, sizeof(text))) result = text;
  }
  std::fclose(file);
  return result;
}
