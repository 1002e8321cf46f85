#pragma once
// Facts about a named network interface: its IPv4 address and MTU through a datagram socket,
// and (IntfConfV6) its global IPv6 address from the kernel's address table.
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

class IntfConf {
 public:
  IntfConf();
  virtual ~IntfConf();
  IntfConf(const IntfConf&) = delete;
  IntfConf& operator=(const IntfConf&) = delete;

  // Fills an IPv4 socket address (port 0) from 4 address bytes.
  virtual void InitSockAddrIn(sockaddr* addr, unsigned char* bytes);
  // Address bytes to text; the buffer, or null on failure.
  virtual char* AddressNToP(unsigned char* bytes, char* buffer, int size);
  // Address text to bytes; the byte buffer, or null when the text does not convert.
  virtual unsigned char* AddressPToN(char const* text, unsigned char* bytes);

  // Opens the query socket (kept when already open); 0, or -1 on failure.
  virtual int Init();
  // Address text of the interface; empty when unavailable.
  virtual std::string GetAddrByInf(char const* interfaceName);
  // MTU of the interface, -1 on failure.
  virtual int GetMtu(char const* interfaceName);

  void Close();

 protected:
  int OpenSocket(int family);

  int mSocket;
};

class IntfConfV6 : public IntfConf {
 public:
  // The kernel's table of IPv6 interface addresses. A kernel file: read where the kernel
  // has it, never under the device-path root.
  static constexpr const char* IF_INET6_PATH = "/proc/net/if_inet6";
  // Tests only: a made-up table read in its place; empty restores the kernel's.
  static void SetTableForTest(const std::string& path);

  IntfConfV6();
  ~IntfConfV6() override;

  char* AddressNToP(unsigned char* bytes, char* buffer, int size) override;
  unsigned char* AddressPToN(char const* text, unsigned char* bytes) override;
  int Init() override;
  // The global (scope 0) address of the interface; the last one listed wins. Every line of the
  // table is read: a phone with many addresses lists far more than a few dozen.
  std::string GetAddrByInf(char const* interfaceName) override;

  // Copies 16 address bytes into an IPv6 address.
  virtual void InitSockAddrIn(in6_addr* addr, unsigned char* bytes);
  using IntfConf::InitSockAddrIn;
};
