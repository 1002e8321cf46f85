/*
 * Runs the WebSocket side of a SIP connection: it answers the HTTP upgrade, turns received frames
 * into SIP messages and wraps outgoing data in frames. On the accepting side wsProcessHandshake
 * comes first and gathers cookies, a cookie context and the validator's verdict before it queues
 * the 101 answer. After that wsProcessData feeds reads to mFrameExtractor, answers control frames
 * and passes whole messages through wsDeliver to the transport. mPreFramed links queueFramed to
 * wsFrame, so that answers framed beforehand are not framed again.
 */
#include "resip/stack/WsConnection.h"

#include <cstring>
#include <exception>

#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/Logger.h"
#include "rutil/ParseException.h"
#include "rutil/Random.h"
#include "rutil/SHA1Stream.h"
#include "rutil/Symbols.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{

const char* const kWsGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool isCookieSpace(char c)
{
   return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

WsConnectionBase::WsConnectionBase(SharedPtr<WsConnectionValidator> validator)
   : mConnectionValidator(validator), mFrameExtractor(ConnectionBase::messageSizeMax)
{
}

WsConnectionBase::~WsConnectionBase() = default;

bool WsConnectionBase::isUsingSecWebSocketKey(const SipMessage& request)
{
   return request.exists(h_SecWebSocketKey);
}

bool WsConnectionBase::isUsingDeprecatedSecWebSocketKeys(const SipMessage& request)
{
   return request.exists(h_SecWebSocketKey1) && request.exists(h_SecWebSocketKey2);
}

std::unique_ptr<Data> WsConnectionBase::makeWsHandshakeResponse(const SipMessage& request)
{
   if (isUsingSecWebSocketKey(request))
   {
      auto response = std::make_unique<Data>(
         "HTTP/1.1 101 WebSocket Protocol Handshake\r\n"
         "Upgrade: WebSocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Protocol: sip\r\n");
      SHA1Stream sha;
      // The accept value is the SHA-1 digest of the key text directly followed by the GUID that
      // RFC 6455 fixes, in base64. The 20 digest bytes become 28 characters, and the client
      // compares them with its own result, so nothing may be added between or around the two
      // parts.
      sha << request.header(h_SecWebSocketKey).value() << kWsGuid;
      *response += "Sec-WebSocket-Accept: " + sha.getBin().base64encode() + "\r\n\r\n";
      return response;
   }
   if (isUsingDeprecatedSecWebSocketKeys(request))
   {
      ErrLog(<< "WS client wants to use depracated protocol version, unsupported");
      return nullptr;
   }
   ErrLog(<< "No SecWebSocketKey header");
   return nullptr;
}

// Scans from pair to pair with pos. For the header a=1; b="x y" the first pass stores a with 1 and
// stops at the semicolon, the second stores b with x y. Pairs found before a malformed one stay in
// the vector when the exception leaves.
void WsConnectionBase::wsParseCookies(std::vector<Cookie>& cookies, const SipMessage* request)
{
   if (request == nullptr || !request->exists(h_Cookies))
   {
      return;
   }
   for (const StringCategory& header : request->header(h_Cookies))
   {
      const Data& text = header.value();
      size_t pos = 0;
      const size_t n = text.size();
      while (pos < n)
      {
         while (pos < n && isCookieSpace(text[pos])) ++pos;
         if (pos >= n) break;
         const size_t eq = text.find('=', pos);
         if (eq == Data::npos)
         {
            throw ParseException("Cookie without value", text, __FILE__, __LINE__);
         }
         const Data name = text.substr(pos, eq - pos);
         pos = eq + 1;
         // An equals sign at the very end of the text is an error, while a=; is accepted and gives
         // an empty value.
         if (pos >= n)
         {
            throw ParseException("Cookie value expected", text, __FILE__, __LINE__);
         }
         Data value;
         if (text[pos] == '"')
         {
            const size_t close = text.find('"', pos + 1);
            if (close == Data::npos)
            {
               throw ParseException("Unterminated cookie value", text, __FILE__, __LINE__);
            }
            value = text.substr(pos + 1, close - pos - 1);
            pos = close + 1;
         }
         else
         {
            const size_t start = pos;
            while (pos < n && text[pos] != ';' && !isCookieSpace(text[pos])) ++pos;
            value = text.substr(start, pos - start);
         }
         cookies.push_back(Cookie(name, value));
         DebugLog(<< "Cookie: " << name << "=" << value);
         // The semicolon is optional here, since a blank also ends an unquoted value: a=1 b=2
         // yields two cookies.
         if (pos < n && text[pos] == ';') ++pos;
         while (pos < n && isCookieSpace(text[pos])) ++pos;
      }
   }
}

template <class Stream>
WsStream<Stream>::~WsStream() = default;

// Returns true once the 101 answer is queued. False with dropConnection unset means that
// scanMsgHeader returned false and the connection stays open; false with it set ends the
// connection.
template <class Stream>
bool WsStream<Stream>::wsProcessHandshake(int bytesRead, bool& dropConnection)
{
   this->mConnState = ConnectionBase::WebSocket;
   dropConnection = false;
   if (this->mBufferPos + static_cast<std::size_t>(bytesRead) > ConnectionBase::messageSizeMax)
   {
      WarningLog(<< "Too many bytes received during WS handshake, dropping connection.  Max "
                    "message size = "
                 << ConnectionBase::messageSizeMax);
      dropConnection = true;
      return false;
   }
   if (!this->scanMsgHeader(bytesRead))
   {
      return false;
   }

   auto fail = [&]() {
      delete this->mMessage;
      this->mMessage = nullptr;
      this->mBufferPos = 0;
      dropConnection = true;
      return false;
   };

   try
   {
      mCookies.clear();
      mCookieContext.reset();
      if (this->mMessage->exists(h_Cookies))
      {
         // A cookie error is caught here and does not end the upgrade by itself. It leaves
         // mCookieContext null, which matters just when a validator is set.
         try
         {
            wsParseCookies(mCookies, this->mMessage);
            WsBaseTransport* wsTransport = dynamic_cast<WsBaseTransport*>(this->mTransport);
            if (wsTransport && wsTransport->cookieContextFactory())
            {
               mCookieContext = wsTransport->cookieContextFactory()->makeCookieContext(mCookies);
            }
         }
         catch (const BaseException& e)
         {
            WarningLog(<< "Failed to parse cookies into WsCookieContext: " << e);
         }
      }
      // With a validator, a missing context counts as a refusal. That covers a request without
      // cookies, cookies that failed to parse and a transport without a context factory; without a
      // validator the upgrade goes on in all three cases.
      if (mConnectionValidator &&
          (!mCookieContext || !mConnectionValidator->validateConnection(*mCookieContext)))
      {
         ErrLog(<< "WebSocket cookie validation failed, dropping connection");
         return fail();
      }
      std::unique_ptr<Data> response = makeWsHandshakeResponse(*this->mMessage);
      if (!response)
      {
         ErrLog(<< "Failed to parse WebSocket initialization request");
         return fail();
      }
      DebugLog(<< "WebSocket upgrade accepted, cookie count = " << mCookies.size());
      // The answer is plain HTTP text, so it is put on mOutstandingSends directly instead of going
      // through queueFramed.
      this->mOutstandingSends.push_back(
         new SendData(this->mWho, *response, Data::Empty(), Data::Empty(), true));
   }
   catch (const BaseException& e)
   {
      ErrLog(<< "Cannot auth request is missing " << e);
      return fail();
   }
   delete this->mMessage;
   this->mMessage = nullptr;
   this->mBufferPos = 0;
   return true;
}

// mPreFramed remembers the record by address. It is entered before requestWrite so that wsFrame
// finds it whenever the write is taken up.
template <class Stream>
void WsStream<Stream>::queueFramed(const Data& frame)
{
   SendData* sd = new SendData(this->mWho, frame, Data::Empty(), Data::Empty(), true);
   mPreFramed.insert(sd);
   this->requestWrite(sd);
}

template <class Stream>
void WsStream<Stream>::answerControlFrames(bool& dropConnection)
{
   WsFrameExtractor::ControlFrame frame;
   while (mFrameExtractor.takeControlFrame(frame))
   {
      switch (frame.opcode)
      {
         case WsFrameExtractor::Ping:
            DebugLog(<< "WebSocket ping, answering with a pong");
            queueFramed(WsFrameExtractor::frame(frame.payload, WsFrameExtractor::Pong));
            break;
         case WsFrameExtractor::Close:
         {
            // Echo the status code, then close once the answer is written.
            DebugLog(<< "WebSocket close received, answering and closing");
            // The first two payload bytes are the status, for example 0x03 0xE8 for 1000, and any
            // reason text after them is left out. A shorter payload is answered with an empty
            // close.
            const Data status = frame.payload.size() >= 2 ? frame.payload.substr(0, 2) : Data();
            queueFramed(WsFrameExtractor::frame(status, WsFrameExtractor::Close));
            SendData* close = new SendData(this->mWho, Data::Empty(), Data::Empty(), Data::Empty());
            close->command = SendData::CloseConnectionCommand;
            this->requestWrite(close);
            mPreFramed.insert(close);
            break;
         }
         default:
            DebugLog(<< "WebSocket pong received");
            break;
      }
   }
   (void)dropConnection;
}

template <class Stream>
bool WsStream<Stream>::wsDeliver(const Data& text, std::unique_ptr<SipMessage>& sip)
{
   sip.reset(new SipMessage(this->mTransport));
   sip->setSource(this->mWho);
   if (this->mTransport)
   {
      sip->setTlsDomain(this->mTransport->tlsDomain());
      sip->setInterfaceName(this->mTransport->interfaceName());
   }
   const unsigned int size = static_cast<unsigned int>(text.size());
   char* buffer = MsgHeaderScanner::allocateBuffer(static_cast<int>(size));
   std::memcpy(buffer, text.data(), size);
   buffer[size] = 0;
   sip->addBuffer(buffer);
   MsgHeaderScanner scanner;
   scanner.prepareForMessage(sip.get());
   char* unprocessed = buffer;
   if (scanner.scanChunk(buffer, size, &unprocessed) != MsgHeaderScanner::HeadersComplete)
   {
      DebugLog(<< "Scanner rejecting WebSocket SIP message as unparsable, length = " << size
               << " " << text);
      return false;
   }
   // The scanner leaves unprocessed at the first byte after the headers. With 500 bytes and
   // headers ending at 380, the body is the last 120.
   const unsigned int used = static_cast<unsigned int>(unprocessed - buffer);
   if (used < size)
   {
      sip->setBody(unprocessed, size - used);
   }
   if (!this->mTransport || !this->mTransport->basicCheck(*sip))
   {
      return false;
   }
   Transport::stampReceived(sip.get());
   this->chargeDelivered(sip.get(), size);
   this->mTransport->pushRxMsgUp(sip.release());
   return true;
}

// Called by the extractor's makeRoom through the admission function, before the block is reserved.
// Growing from 1000 to 2000 bytes counts 3000 for the moment, as old and new block exist together
// during the copy; wsProcessData corrects the count from heldBytes() at the end of the read.
template <class Stream>
bool WsStream<Stream>::admitReassembly(std::size_t block)
{
   if (!this->admitFraming(block))
   {
      WarningLog(<< "Closing " << *this << ": what it holds for framing passes the budget");
      return false;
   }
   // Counted at once, beside the block it replaces, until the read is framed.
   this->setReassemblyBytes(this->mReassemblyBytes + block);
   mReassemblyGrew = true;
   return true;
}

template <class Stream>
void WsStream<Stream>::discardReassembly()
{
   mFrameExtractor.reset();
}

template <class Stream>
bool WsStream<Stream>::wsProcessData(int bytesRead)
{
   bool dropConnection = false;
   mReassemblyGrew = false;
   std::unique_ptr<Data> msg = mFrameExtractor.processBytes(
      reinterpret_cast<const unsigned char*>(this->mBuffer), static_cast<unsigned int>(bytesRead),
      dropConnection);
   answerControlFrames(dropConnection);
   bool pushed = false;
   bool any = false;
   while (msg)
   {
      any = true;
      if (*msg == "\r\n\r\n")
      {
         DebugLog(<< "got a SIP ping embedded in WebSocket frame, replying");
         this->onDoubleCRLF();
      }
      else
      {
         // Each message of a frame is one unit of work: whatever throws drops it alone,
         // and the frames behind it are still read.
         std::unique_ptr<SipMessage> sip;
         // sip lives outside the try block so that the handler can pass the message to
         // receiveFailed; it is null there if nothing had been made yet or it was already
         // released.
         try
         {
            // wsDeliver stands first because || would skip the call once pushed is true, and later
            // messages would be lost.
            pushed = wsDeliver(*msg, sip) || pushed;
         }
         catch (const std::exception& e)
         {
            if (this->mTransport)
            {
               this->mTransport->receiveFailed(sip.get(), e);
            }
         }
      }
      bool more = false;
      // Null input reads nothing and just takes the next queued message, since one read may
      // complete several. The drop flag cannot be raised on this path, so more is ignored.
      msg = mFrameExtractor.processBytes(nullptr, 0, more);
   }
   if (any && !pushed)
   {
      ErrLog(<< "We don't have a valid SIP message, maybe drop the connection?");
   }
   // What is left belongs to messages still missing frames; it moves with a new block or a
   // message handed out (a control frame's few bytes wait for that).
   if (mReassemblyGrew || any)
   {
      this->setReassemblyBytes(mFrameExtractor.heldBytes());
   }
   return !dropConnection;
}

// Returns a new record and leaves data untouched. Erasing the address also reports whether the
// record was framed beforehand; the entry must go, because a later record could be allocated at
// the same address.
template <class Stream>
SendData* WsStream<Stream>::wsFrame(const SendData& data)
{
   SendData* framed = new SendData(data);
   if (mPreFramed.erase(&data) > 0)
   {
      return framed;
   }
   if (mServer)
   {
      framed->data = WsFrameExtractor::frame(data.data, WsFrameExtractor::Binary);
   }
   else
   {
      unsigned char key[4];
      const Data random = Random::getRandom(4);
      for (int i = 0; i < 4; ++i)
      {
         key[i] = static_cast<unsigned char>(i < static_cast<int>(random.size()) ? random[i] : 0);
      }
      framed->data = WsFrameExtractor::frame(data.data, WsFrameExtractor::Binary, key);
   }
   return framed;
}

// The member bodies live in this source file and the header declares these instantiations extern,
// so another stream type needs its own line here to link.
template class WsStream<TcpConnection>;
template class WsStream<TlsConnection>;

}  // namespace resip
