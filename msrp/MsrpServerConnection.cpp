#include "msrp/MsrpServerConnection.h"

#include "msrp/MsrpTlsSocket.h"
#include "runtime/Log.h"

namespace msrp {

MsrpServerConnection::MsrpServerConnection(const std::string& interfaceName,
                                           const MsrpAddress& local, const MsrpAddress& remote,
                                           Listener* listener)
    : MsrpConnection(interfaceName, local, remote, listener) {}

// Closed here already: the connect thread may still be in OpenSocket of this class.
MsrpServerConnection::~MsrpServerConnection() { Close(false); }

MsrpSocket* MsrpServerConnection::CreateSocket(const MsrpSocketConfig& config) {
  const std::string& host = GetLocalAddress().mHost;
  if (config.mTlsContext) return new MsrpTlsSocket(host, GetInterfaceName(), config.mTlsContext);
  return new MsrpSocket(host, GetInterfaceName());
}

int MsrpServerConnection::OpenSocket() {
  MsrpSocket* socket = GetSocket();
  int result = -1;
  __kernel_sockaddr_storage peer{};
  // Checked before anything else happens on a connection (a TLS handshake): a stranger's is
  // closed at once and does not cost the session its peer.
  socket->AcceptOnlyFrom(GetRemoteAddress().mHost);
  if (socket->Listen() != 0) {
    IMS_LOG(1, "%s: listen failed!", METHOD_NAME);
  } else if (socket->Accept(&peer) != 0) {
    IMS_LOG(1, "%s: accept failed!", METHOD_NAME);
  } else {
    result = 0;
  }
  if (result != 0) socket->Close(false);
  return result;
}

}  // namespace msrp
