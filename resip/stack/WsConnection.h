#pragma once

#include <memory>
#include <set>
#include <vector>

#include "resip/stack/Cookie.h"
#include "resip/stack/TcpConnection.h"
#include "resip/stack/TlsConnection.h"
#include "resip/stack/WsBaseTransport.h"
#include "resip/stack/WsFrameExtractor.h"

namespace resip
{

class SipMessage;

// The WebSocket part of a WebSocket connection: the upgrade's cookies, the cookie context,
// the validator and the frame reassembly.
class WsConnectionBase
{
public:
   explicit WsConnectionBase(SharedPtr<WsConnectionValidator> validator);
   virtual ~WsConnectionBase();

   SharedPtr<WsConnectionValidator> connectionValidator() const { return mConnectionValidator; }
   const std::vector<Cookie>& getCookies() const { return mCookies; }
   SharedPtr<WsCookieContext> getCookieContext() const { return mCookieContext; }

   // The 101 answer to an upgrade request, or null when the request has no usable key.
   static std::unique_ptr<Data> makeWsHandshakeResponse(const SipMessage& request);
   // Appends the request's cookies; throws ParseException on a malformed pair.
   static void wsParseCookies(std::vector<Cookie>& cookies, const SipMessage* request);
   static bool isUsingSecWebSocketKey(const SipMessage& request);
   static bool isUsingDeprecatedSecWebSocketKeys(const SipMessage& request);

protected:
   std::vector<Cookie> mCookies;
   SharedPtr<WsCookieContext> mCookieContext;
   SharedPtr<WsConnectionValidator> mConnectionValidator;
   WsFrameExtractor mFrameExtractor;
   // Records queued already framed (control answers).
   std::set<const SendData*> mPreFramed;
};

// WebSocket over a stream connection (plain TCP or TLS). The accepting side runs the
// upgrade handshake; a connection made outwards sends every message framed and masked, as
// RFC 6455 asks of a client.
template <class Stream>
class WsStream : public Stream, public WsConnectionBase
{
public:
   template <class... Args>
   WsStream(SharedPtr<WsConnectionValidator> validator, bool server, Args&&... args);
   ~WsStream() override;

protected:
   bool wsProcessHandshake(int bytesRead, bool& dropConnection) override;
   bool wsProcessData(int bytesRead) override;
   SendData* wsFrame(const SendData& data) override;
   void discardReassembly() override;

private:
   // A new block for a message being reassembled, within the framing budget.
   bool admitReassembly(std::size_t block);
   // Makes, checks and hands up one received message; false when it was refused. `sip`
   // holds it until it is handed up.
   bool wsDeliver(const Data& text, std::unique_ptr<SipMessage>& sip);
   void answerControlFrames(bool& dropConnection);
   void queueFramed(const Data& frame);
   bool mServer;
   // A block was admitted during this read.
   bool mReassemblyGrew = false;
};

template <class Stream>
template <class... Args>
WsStream<Stream>::WsStream(SharedPtr<WsConnectionValidator> validator, bool server,
                           Args&&... args)
   : Stream(std::forward<Args>(args)...), WsConnectionBase(validator), mServer(server)
{
   if (!mServer)
   {
      // No upgrade is made outwards: data frames from the first message on.
      this->mSendingTransmissionFormat = ConnectionBase::WebSocketData;
      this->mReceivingTransmissionFormat = ConnectionBase::WebSocketData;
   }
   mFrameExtractor.setAdmission([this](std::size_t block) { return admitReassembly(block); });
}

typedef WsStream<TcpConnection> WsConnection;
typedef WsStream<TlsConnection> WssConnection;

extern template class WsStream<TcpConnection>;
extern template class WsStream<TlsConnection>;

}  // namespace resip
