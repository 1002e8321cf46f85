#pragma once
// A CPIM message (RFC 3862, message/cpim). Received: the CPIM header block and the MIME
// header block of the content, kept as one header table per declared name space, and the
// content itself. Sent: one constructor per kind of message fills the envelope from the
// host's record, and the encoders write it.
#include <cstdint>
#include <map>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/records/CpimTypes.h"
#include "rutil/Data.h"

class ImsUserProfile;
class NotifySlmMessageIncoming;
struct ImMessage;
struct FtPayload;
class RequestSendImComposingStatus;
class RequestSendImNotiStatus;
class RequestSendImSlmMessage;
class RequestSlmSendFile;

namespace resip {
class CpimContents;
}

class CpimWrapper {
 public:
  // The sending profile, set by the caller before encoding; never owned.
  ImsUserProfile* mProfile = nullptr;

  // The empty wrapper: no headers, the default name space present.
  CpimWrapper();
  // Outgoing messages from sender to recipient (URIs without angle brackets): a chat message,
  // a disposition notification, a composing indication, the body of a file-transfer INVITE,
  // a standalone text, a standalone file (whose bytes are read from its path on encoding).
  CpimWrapper(ImMessage* message, const std::string& from, const std::string& to);
  CpimWrapper(RequestSendImNotiStatus* request, const std::string& from, const std::string& to);
  CpimWrapper(RequestSendImComposingStatus* request, const std::string& from,
              const std::string& to, const std::string& displayName);
  CpimWrapper(FtPayload* payload, const std::string& from, const std::string& to);
  CpimWrapper(RequestSendImSlmMessage* request, const std::string& from, const std::string& to);
  CpimWrapper(RequestSlmSendFile* request, const std::string& from, const std::string& to);
  // Parses a received message. Malformed header text ends header parsing with a level-1
  // log; what was read before stays, and IsWellFormed() then answers false.
  explicit CpimWrapper(const resip::Data& text);
  CpimWrapper(const CpimWrapper&) = delete;
  CpimWrapper& operator=(const CpimWrapper&) = delete;
  ~CpimWrapper();

  // Parses the two header blocks at the start of a file received as a message; returns the
  // offset of the first content byte, or -1 when the file cannot be read.
  int BuildHeadersFromFile(const std::string& path);

  // Adds one header: "NS" declares a name space, "prefix.Name" goes to that name space
  // (dropped when it was not declared before), other names to the default one.
  void AddHeader(const std::string& name, const std::string& value);

  // The first value of the header, empty when absent. Local names ignore case, prefixes
  // do not.
  std::string Header(const std::string& name) const;
  // Every value of the header in arrival order; never null.
  std::unique_ptr<std::vector<std::string>> Headers(const std::string& name) const;
  const resip::Data& GetBody() const { return mContent; }
  std::string GetContentType() const { return Header("Content-type"); }
  // "imdn.IMDN-Record-Route" values that hold a '<'.
  std::vector<ImdnRecRoute> GetRecRoutes() const;
  // Undoes a base64 Content-Transfer-Encoding of the content in place; otherwise no change.
  void ParseBody(std::string& body) const;
  // Copies of every name space in prefix order, the default one first.
  std::vector<CpimNamespace> GetNamespaces() const;
  // The bracketed URIs of every "cc" value, in order.
  std::vector<std::string> GetCcReceivers() const;
  // The content's disposition is "attachment" (parameters ignored).
  bool IsAttachment() const;
  // The content's MIME type, parameters ignored, is that type (case ignored).
  bool CheckContentType(const std::string& type) const;
  // Notifications the sender asked for (0 positive delivery, 1 display).
  const std::set<cpmim::ImNotificationStatus>& GetNotifications() const { return mNotifications; }
  const std::string& GetDeviceName() const { return mDeviceName; }
  const std::string& GetReliableMessage() const { return mReliableMessage; }
  bool IsFtExtra() const { return mFtExtra; }

  // Replaces the content with the IMDN document of one disposition.
  void EncodeImdnPayload(const std::string& messageId, const std::string& dateTime,
                         cpmim::ImNotificationStatus status, const std::string& recipientUri);
  // Every IMDN document of the content, in order; throws resip::ParseException when the
  // content type or a multipart body does not parse.
  std::list<ImdnData> DecodeImdnPayload() const;

  // False when the header text was malformed (the headers read before the fault are kept).
  bool IsWellFormed() const { return mWellFormed; }

  // The CPIM header block and the MIME header block of the content, each ended by a blank
  // line.
  resip::Data EncodeHeaders() const;
  // The headers and the content, made on the first call and kept.
  const resip::Data& EncodeContents();
  // A message/cpim body of EncodeContents().
  std::unique_ptr<resip::CpimContents> GetCpimContents();
  // False when a header value would break its line (a line break or NUL from the host):
  // such a wrapper must not be sent.
  bool IsEncodable() const;
  // True once EncodeContents could not read the whole file of a file message; the text then
  // has no content and must not be sent.
  bool IsContentMissing() const { return mContentMissing; }

 private:
  // The record reads the parsed values below and the header table directly.
  friend class NotifySlmMessageIncoming;

  // A file whose bytes are the content: the last mUnsentSize bytes of mSize are not sent.
  struct FileInfo {
    std::string mName;
    std::string mPath;
    std::string mType;
    int64_t mSize = 0;
    int64_t mUnsentSize = 0;
    int64_t mValue3 = 0;
    int64_t mValue4 = 0;
  };

  void Init();
  // One header block from pos; false on malformed text (pos is then past the faulty line).
  bool ParseHeaders(const std::string& text, size_t& pos, std::string& fault);
  void ParseHeaders(std::istream& file);
  void ParseImdnTypes();
  // The bytes of content the text carries: the content's, or the file's less its unsent tail.
  int64_t ContentLength() const;
  void ParseDeviceName();
  void ParseReliableMessage();
  void ParseExtraFT();
  const CpimNamespace* Find(const std::string& name, std::string& local) const;

  // Outgoing envelope.
  std::string mFrom;
  std::string mTo;
  std::string mDateTime;
  std::string mMessageId;
  std::string mContentType;
  std::string mContentDisposition;
  std::string mDisplayName;
  std::set<cpmim::ImNotificationStatus> mNotifications;
  std::vector<ImdnRecRoute> mRecRoutes;
  std::string mTextType;
  std::vector<std::string> mCcReceivers;
  FileInfo mFileInfo;
  std::unique_ptr<resip::Data> mEncoded;
  bool mContentMissing = false;

  std::map<std::string, CpimNamespace> mNamespaces;
  std::string mDeviceName;
  std::string mReliableMessage;
  bool mFtExtra = false;
  resip::Data mContent;
  bool mWellFormed = true;
};
