// The message's body and security attributes, kept apart from the header code.
#include <ostream>

#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/WireBuffer.h"
#include "rutil/DataStream.h"
#include "rutil/Logger.h"

#include "resip/stack/Contents.h"
#include "resip/stack/ContentsFactoryBase.h"
#include "resip/stack/ContentsRegistry.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/SecurityAttributes.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{
// Bodies of every stack class can be read as soon as the library has loaded.
const bool stackContentsRegistered = registerStackContents();
}  // namespace

// The parsed body belongs to the message. The pointer must be reset, since getContents and
// bodyText take a non-null mContents as the current body and look at mRawBody only when it is
// null. Calling this with no parsed body is harmless, as deleting null does nothing.
void SipMessage::freeContents()
{
   delete mContents;
   mContents = nullptr;
}

// Takes over one form of the body only. The parsed form wins, since it may have been changed after
// parsing and the raw bytes would then be out of date. The old mContents is overwritten without
// being deleted, so the caller must have freed it first.
void SipMessage::copyContentsFrom(const SipMessage& from)
{
   if (from.mContents != nullptr)
   {
      mContents = from.mContents->clone();
   }
   else if (from.mRawBody.getLength() > 0)
   {
      mRawBody.copyWithPadding(from.mRawBody);
   }
}

// Gives the body as text without parsing it, so unlike getContents it leaves the kept encoding
// alone. The result is empty when there is neither a parsed body nor raw bytes.
Data SipMessage::bodyText() const
{
   Data text;
   if (mContents != nullptr)
   {
      // The buffer lives only inside this branch, so it is gone before text is returned.
      WireBuffer out(text);
      mContents->encode(out);
   }
   else if (mRawBody.getLength() > 0)
   {
      text.append(mRawBody.getBuffer(), mRawBody.getLength());
   }
   return text;
}

// Parses on first use. The object made here stays in mContents and belongs to the message, so
// later calls return the same pointer and callers must not delete it.
Contents* SipMessage::getContents() const
{
   // What is handed out may be changed: the kept text would no longer be the body's.
   dropKeptEncoding();
   // With no raw bytes and nothing parsed, this returns null.
   if (mContents != nullptr || mRawBody.getLength() == 0)
   {
      return mContents;
   }
   // The empty test comes first, so header() is only asked for a Content-Type that is there.
   if (empty(h_ContentType) || !header(h_ContentType).isWellFormed())
   {
      InfoLog(<< "SipMessage::getContents: ContentType header does not exist - implies no "
                 "contents");
      return nullptr;
   }
   const Mime& type = header(h_ContentType);
   InfoLog(<< "SipMessage::getContents: " << type.type() << "/" << type.subType());

   // Also when the first body is read during another file's static start-up.
   (void)stackContentsRegistered;
   registerStackContents();
   ContentsFactoryBase::Map& factories = ContentsFactoryBase::getFactoryMap();
   auto it = factories.find(type);
   if (it == factories.end())
   {
      InfoLog(<< "SipMessage::getContents: got content type (" << type.type() << "/"
              << type.subType() << ") that is not known, "
              << "returning as opaque application/octet-stream");
      // An unknown type still yields a body: the bytes stay opaque, but the object carries the
      // type the message named.
      mContents = new OctetContents(mRawBody, type);
   }
   else
   {
      mContents = it->second->create(mRawBody, type);
   }

   // The body gets the message's own MIME headers. setContents copies them the other way, so a
   // body taken from one message and set on another brings its description along.
   if (!empty(h_ContentDisposition))
   {
      mContents->header(h_ContentDisposition) = header(h_ContentDisposition);
   }
   if (!empty(h_ContentTransferEncoding))
   {
      mContents->header(h_ContentTransferEncoding) = header(h_ContentTransferEncoding);
   }
   if (!empty(h_ContentLanguages))
   {
      mContents->header(h_ContentLanguages) = header(h_ContentLanguages);
   }
   if (!empty(h_ContentType))
   {
      mContents->header(h_ContentType) = header(h_ContentType);
   }
   return mContents;
}

void SipMessage::setContents(const Contents* contents)
{
   setContents(std::unique_ptr<Contents>(contents != nullptr ? contents->clone() : nullptr));
}

// Takes ownership of the body and replaces both the old parsed form and the old raw bytes. Null
// clears the body together with the four headers that describe it.
void SipMessage::setContents(std::unique_ptr<Contents> contents)
{
   if (contents != nullptr)
   {
      // Its MIME headers are read below, which parses it: a body that does not parse throws
      // here, before the message has changed.
      contents->checkParsed();
   }
   dropKeptEncoding();
   freeContents();
   freeRawBody();
   if (contents == nullptr)
   {
      remove(Headers::ContentType);
      remove(Headers::ContentDisposition);
      remove(Headers::ContentTransferEncoding);
      remove(Headers::ContentLanguage);
      return;
   }
   mContents = contents.release();
   if (mContents->exists(h_ContentDisposition))
   {
      header(h_ContentDisposition) = mContents->header(h_ContentDisposition);
   }
   if (mContents->exists(h_ContentTransferEncoding))
   {
      header(h_ContentTransferEncoding) = mContents->header(h_ContentTransferEncoding);
   }
   if (mContents->exists(h_ContentLanguages))
   {
      header(h_ContentLanguages) = mContents->header(h_ContentLanguages);
   }
   header(h_ContentType) = mContents->header(h_ContentType);
}

// Empties the message in every case, even when null is returned. The caller gets a clone, because
// setContents deletes the original.
std::unique_ptr<Contents> SipMessage::releaseContents()
{
   Contents* contents = getContents();
   std::unique_ptr<Contents> released;
   if (contents != nullptr)
   {
      released.reset(contents->clone());
      // A body that does not parse is not handed out, so the result is either null or well formed.
      if (!released->isWellFormed())
      {
         released.reset();
      }
   }
   setContents(std::unique_ptr<Contents>());
   return released;
}


// The order matters: setContents frees the old raw bytes and removes Content-Type, so the new
// bytes are copied after it. A caller that wants getContents to parse them must set Content-Type
// after this call, not before.
void SipMessage::setRawBody(const HeaderFieldValue& body)
{
   dropKeptEncoding();
   setContents(std::unique_ptr<Contents>());
   mRawBody.copyWithPadding(body);
}

void SipMessage::setSecurityAttributes(std::unique_ptr<SecurityAttributes> attributes)
{
   delete mSecurityAttributes;
   mSecurityAttributes = attributes.release();
}

void SipMessage::freeSecurityAttributes()
{
   delete mSecurityAttributes;
   mSecurityAttributes = nullptr;
}

// Copies value by value into an object this message owns, so the two messages never share one. A
// source without attributes clears those of this message.
void SipMessage::copySecurityAttributesFrom(const SipMessage& from)
{
   if (from.mSecurityAttributes == nullptr)
   {
      freeSecurityAttributes();
      return;
   }
   if (mSecurityAttributes == nullptr)
   {
      mSecurityAttributes = new SecurityAttributes;
   }
   const SecurityAttributes& source = *from.mSecurityAttributes;
   mSecurityAttributes->setSignatureStatus(source.getSignatureStatus());
   mSecurityAttributes->setIdentity(source.getIdentity());
   mSecurityAttributes->setIdentityStrength(source.getIdentityStrength());
   mSecurityAttributes->setSigner(source.getSigner());
   mSecurityAttributes->setOutgoingEncryptionLevel(source.getOutgoingEncryptionLevel());
   mSecurityAttributes->setEncryptionPerformed(source.encryptionPerformed());
   if (source.isEncrypted())
   {
      mSecurityAttributes->setEncrypted();
   }
}


}  // namespace resip
