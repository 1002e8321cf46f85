// Looking into nested bodies: the SDP of a message, and the body under its signing layers.
#include <memory>
#include <utility>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/MultipartAlternativeContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/MultipartSignedContents.h"
#include "resip/stack/Pkcs7Contents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SecurityAttributes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "rutil/Logger.h"

// Searches nested multipart bodies for the part a caller wants. Both searches are recursive and
// stop at the first hit: they try alternatives from the last part backwards, plain mixed parts
// from the first one on, and take the first part of a signed body. The SDP search returns a
// pointer into the message's own tree, which its public wrapper clones; the other search clones at
// the point where it finds the body. Callers therefore own what they get in both cases.
#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

// Both pointers start out null.
Helper::ContentsSecAttrs::ContentsSecAttrs() = default;

Helper::ContentsSecAttrs::ContentsSecAttrs(std::unique_ptr<Contents> contents,
                                           std::unique_ptr<SecurityAttributes> attributes)
   : mContents(std::move(contents)), mAttributes(std::move(attributes))
{
}

// A copy takes both objects away from rhs, although rhs is const, and leaves its pointers null.
// After passing or storing one of these by value, read the new object and not the source.
Helper::ContentsSecAttrs::ContentsSecAttrs(const ContentsSecAttrs& rhs)
   : mContents(std::move(rhs.mContents)), mAttributes(std::move(rhs.mAttributes))
{
}

// Like copy construction, assignment empties the right-hand side; whatever this object held before
// is deleted.
Helper::ContentsSecAttrs& Helper::ContentsSecAttrs::operator=(const ContentsSecAttrs& rhs)
{
   if (this != &rhs)
   {
      mContents = std::move(rhs.mContents);
      mAttributes = std::move(rhs.mAttributes);
   }
   return *this;
}

Helper::ContentsSecAttrs::~ContentsSecAttrs() = default;

// The result points into tree and is owned by it, so it must not be deleted or kept beyond the
// tree's life. A null tree gives null, which lets callers pass a missing body.
SdpContents* getSdpRecurse(Contents* tree)
{
   if (tree == nullptr)
   {
      return nullptr;
   }
   if (auto* sdp = dynamic_cast<SdpContents*>(tree))
   {
      return sdp;
   }
   // Signed and alternative are mixed multiparts too, so they are tested first.
   try
   {
      if (auto* signedBody = dynamic_cast<MultipartSignedContents*>(tree))
      {
         MultipartMixedContents::Parts& parts = signedBody->parts();
         // The first part of a signed multipart is the content and the one after it the signature,
         // so nothing beyond the first is searched.
         return parts.empty() ? nullptr : getSdpRecurse(parts.front());
      }
      if (auto* alternative = dynamic_cast<MultipartAlternativeContents*>(tree))
      {
         MultipartMixedContents::Parts& parts = alternative->parts();
         // Alternatives are ordered from plainest to richest, so the last part that contains SDP
         // is the sender's preferred one.
         for (auto it = parts.rbegin(); it != parts.rend(); ++it)
         {
            if (SdpContents* found = getSdpRecurse(*it))
            {
               return found;
            }
         }
         return nullptr;
      }
      if (auto* mixed = dynamic_cast<MultipartMixedContents*>(tree))
      {
         for (Contents* part : mixed->parts())
         {
            if (SdpContents* found = getSdpRecurse(part))
            {
               return found;
            }
         }
         return nullptr;
      }
   }
   catch (const BaseException& e)
   {
      // Asking for the parts can parse the body, and a broken one throws. Each level of the
      // recursion catches for itself, so a bad nested part counts as holding no SDP and its
      // siblings are still searched.
      ErrLog(<< e.name() << "\n" << e.getMessage());
   }
   return nullptr;
}

std::unique_ptr<SdpContents> Helper::getSdp(Contents* tree)
{
   SdpContents* found = getSdpRecurse(tree);
   if (found == nullptr)
   {
      return nullptr;
   }
   InfoLog(<< "Got sdp");
   // The clone outlives the message. The cast is sound because the search returned an SdpContents.
   return std::unique_ptr<SdpContents>(static_cast<SdpContents*>(found->clone()));
}

// Returns a new object that the caller must delete, or null when nothing usable is found.
Contents* extractFromPkcs7Recurse(Contents* tree, const Data& signerAor, const Data& receiverAor,
                                  SecurityAttributes* attributes, Security& security)
{
   if (tree == nullptr)
   {
      return nullptr;
   }
   if (dynamic_cast<Pkcs7Contents*>(tree) != nullptr)
   {
      // No PKCS#7 decryption here: an enveloped body yields nothing.
      InfoLog(<< "Pkcs7Contents: " << std::as_const(*tree).header(h_ContentType));
      return nullptr;
   }
   if (auto* signedBody = dynamic_cast<MultipartSignedContents*>(tree))
   {
      // The as_const picks the read-only header accessor, so logging does not modify the part.
      InfoLog(<< "MultipartSignedContents: " << std::as_const(*tree).header(h_ContentType));
      MultipartMixedContents::Parts& parts = signedBody->parts();
      // The first part is cloned as it stands, without descending: if it is itself a multipart,
      // the whole multipart is returned.
      return parts.empty() ? nullptr : parts.front()->clone();
   }
   if (auto* alternative = dynamic_cast<MultipartAlternativeContents*>(tree))
   {
      InfoLog(<< "MultipartAlternativeContents: " << std::as_const(*tree).header(h_ContentType));
      MultipartMixedContents::Parts& parts = alternative->parts();
      for (auto it = parts.rbegin(); it != parts.rend(); ++it)
      {
         if (Contents* found =
                extractFromPkcs7Recurse(*it, signerAor, receiverAor, attributes, security))
         {
            return found;
         }
      }
   }
   if (auto* mixed = dynamic_cast<MultipartMixedContents*>(tree))
   {
      InfoLog(<< "MultipartMixedContents: " << std::as_const(*tree).header(h_ContentType));
      for (Contents* part : mixed->parts())
      {
         if (Contents* found =
                extractFromPkcs7Recurse(part, signerAor, receiverAor, attributes, security))
         {
            return found;
         }
      }
      return nullptr;
   }
   // Any body that is none of the types above is a leaf and counts as the result, whatever its
   // content type.
   return tree->clone();
}

Helper::ContentsSecAttrs Helper::extractFromPkcs7(const SipMessage& message, Security& security)
{
   std::unique_ptr<SecurityAttributes> attributes(new SecurityAttributes());
   attributes->setIdentity(message.header(h_From).uri().getAor(false));
   std::unique_ptr<Contents> body;
   // Without a body the result holds null contents, but its attributes are still set.
   if (Contents* contents = message.getContents())
   {
      Data signer = message.header(h_From).uri().getAor(false);
      Data receiver = message.header(h_To).uri().getAor(false);
      if (message.isResponse())
      {
         // From and To name the same parties throughout a transaction, so in a response the sender
         // is the To party and the roles change places.
         std::swap(signer, receiver);
      }
      // The search only borrows the attributes; ownership stays here until both objects move into
      // the result.
      body.reset(extractFromPkcs7Recurse(contents, signer, receiver, attributes.get(), security));
   }
   return ContentsSecAttrs(std::move(body), std::move(attributes));
}

}  // namespace resip
