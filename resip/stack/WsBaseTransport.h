#pragma once

#include <vector>

#include "resip/stack/Cookie.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"
#include "rutil/SharedPtr.h"

namespace resip
{

// The values of three named cookies of a WebSocket upgrade request; the first one is
// "version:skipped:expiry:fromUserHost:toUserHost".
class WsCookieContext
{
public:
   WsCookieContext() = default;
   // Throws ParseException for an info cookie that is not of version 1.
   WsCookieContext(const std::vector<Cookie>& cookies, const Data& infoCookieName,
                   const Data& secondCookieName, const Data& thirdCookieName);

   const Data& getWsSessionInfo() const { return mWsSessionInfo; }
   const Data& getWsSessionExtra() const { return mWsSessionExtra; }
   const Data& getWsSessionMAC() const { return mWsSessionMAC; }
   const Uri& getWsFromUri() const { return mWsFromUri; }
   const Uri& getWsDestUri() const { return mWsDestUri; }
   uint32_t getExpiresTime() const { return mExpiresTime; }

private:
   Data mWsSessionInfo;
   Data mWsSessionExtra;
   Data mWsSessionMAC;
   Uri mWsFromUri;
   Uri mWsDestUri;
   uint32_t mExpiresTime = 0;
};

// Implemented by an embedding application that checks the cookies of an upgrade.
class WsConnectionValidator
{
public:
   virtual ~WsConnectionValidator() = default;
   virtual bool validateConnection(const WsCookieContext& context) = 0;
};

class WsCookieContextFactory
{
public:
   virtual ~WsCookieContextFactory() = default;
   virtual SharedPtr<WsCookieContext> makeCookieContext(const std::vector<Cookie>& cookies) = 0;
};

// The WebSocket part of a WebSocket transport.
class WsBaseTransport
{
public:
   WsBaseTransport(SharedPtr<WsConnectionValidator> validator,
                   SharedPtr<WsCookieContextFactory> factory)
      : mConnectionValidator(validator), mCookieContextFactory(factory)
   {
   }
   virtual ~WsBaseTransport() = default;

   SharedPtr<WsConnectionValidator> connectionValidator() const { return mConnectionValidator; }
   SharedPtr<WsCookieContextFactory> cookieContextFactory() const
   {
      return mCookieContextFactory;
   }

protected:
   SharedPtr<WsConnectionValidator> mConnectionValidator;
   SharedPtr<WsCookieContextFactory> mCookieContextFactory;
};

}  // namespace resip
