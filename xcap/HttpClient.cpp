/*
 * Runs HTTP transfers with libcurl in a form another thread can stop. The constructor sets the
 * fixed options, the add and set methods prepare a request, and fetchPage, deletePage or transfer
 * then send it through Perform, which drives a multi handle until the transfer ends or abort is
 * called. Static callbacks receive this object or one of its members and move body, header and
 * upload bytes. Options stay on the handle from one transfer to the next, so preparation must come
 * before sending.
 */
#include "xcap/HttpClient.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/net/sockopt.h"
#include "runtime/Log.h"
#include "xcap/XcapLogMask.h"

namespace {

// curl_global_init belongs once in a process, however many clients are built and on whichever
// threads.
std::once_flag gCurlInit;

struct TrustHolder {
  std::mutex mutex;
  std::string path;
};

// Allocated and not deleted, so a client still running while static objects are destroyed finds a
// valid mutex.
TrustHolder& Trust() {
  static TrustHolder& holder = *new TrustHolder();
  return holder;
}

CURL* Easy(void* handle) { return static_cast<CURL*>(handle); }
CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

bool HasScheme(const std::string& url) { return url.find("://") != std::string::npos; }

}  // namespace

HttpClient::HttpClient()
    : mCurl(nullptr),
      mMulti(nullptr),
      mForm(nullptr),
      mErrorBuffer{},
      mHeaderList(nullptr),
      mResolveList(nullptr),
      mCurlCode(0),
      mStatusCode(0),
      mUploadSent(0),
      mNetId(0),
      mSocketMark(-1),
      mTls(false),
      mAborted(false) {
  std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  mCurl = curl_easy_init();
  mMulti = curl_multi_init();
  CURL* curl = Easy(mCurl);
  // Without a handle the object can still be used: the setters do nothing and Perform answers
  // CURLE_FAILED_INIT.
  if (!curl) return;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, mErrorBuffer);
  curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
  // A redirect would carry the credential headers to wherever Location points.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClient::bodyWriter);
  // libcurl keeps the plain addresses of mContents, mHeaderLines, mErrorBuffer and this object, so
  // the client must not change its place in memory while the handle lives.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &mContents);
  // Refuses a body whose announced length is too big; bodyWriter applies the same limit to the
  // bytes that arrive, for bodies with no announced length.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpClient::headerWriter);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &mHeaderLines);
  // Any https URL is verified, whether or not supportTLS was asked for.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name in the URL, which is why
  // TransferUrl puts the server name there.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // This sets the lowest version accepted, so newer ones can still be negotiated.
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  std::string trust = TrustFile();
  // Read once per client: a later SetTrustFile reaches clients built afterwards. With no path set,
  // libcurl's own default store is used.
  if (!trust.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, trust.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // Keeps libcurl from using signals for timeouts, which would be unsuitable in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  // Progress calls are off by default; without this line progress_callback would not run and could
  // not stop a transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpClient::progress_callback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  // The trace shows headers, so it is never on in a ship build, and masks credentials.
  if (!IsShipBuild()) {
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &HttpClient::debug_trace);
  }
}

HttpClient::~HttpClient() {
  // The easy handle goes first, because it still refers to the form and the two lists freed below.
  if (mCurl) curl_easy_cleanup(Easy(mCurl));
  if (mMulti) curl_multi_cleanup(Multi(mMulti));
  if (mForm) curl_mime_free(mForm);
  if (mHeaderList) curl_slist_free_all(mHeaderList);
  if (mResolveList) curl_slist_free_all(mResolveList);
}

void HttpClient::SetTrustFile(const std::string& path) {
  std::lock_guard<std::mutex> g(Trust().mutex);
  Trust().path = path;
}

std::string HttpClient::TrustFile() {
  std::lock_guard<std::mutex> g(Trust().mutex);
  return Trust().path;
}

// Keeps a copy of the body, since libcurl fetches it later through postdata_callback. Null is sent
// as an empty body.
void HttpClient::addPut(const char* body) {
  if (!mCurl) return;
  mUpload = body ? body : "";
  mUploadSent = 0;
  IMS_LOG(2, "addPut payload length: %d\n", static_cast<int>(mUpload.size()));
  CURL* curl = Easy(mCurl);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &HttpClient::postdata_callback);
  curl_easy_setopt(curl, CURLOPT_READDATA, this);
  // With the size known, libcurl can announce Content-Length instead of sending in chunks.
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mUpload.size()));
}

void HttpClient::addPost(const char* body) {
  if (!mCurl) return;
  mUpload = body ? body : "";
  mUploadSent = 0;
  CURL* curl = Easy(mCurl);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &HttpClient::postdata_callback);
  curl_easy_setopt(curl, CURLOPT_READDATA, this);
  // No body pointer is given to libcurl, so it asks postdata_callback for the bytes; the size set
  // here tells it how many to expect.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(mUpload.size()));
}

void HttpClient::addHeaders(const std::vector<std::string>& headers) {
  for (const std::string& line : headers) {
    // Append returns null when memory runs out and leaves the old list intact. Assigning the
    // result directly would lose the lines already held. Lines add up over several calls.
    curl_slist* grown = curl_slist_append(mHeaderList, line.c_str());
    if (grown) mHeaderList = grown;
  }
  // libcurl does not copy the list, so it is kept until the destructor.
  if (mCurl) curl_easy_setopt(Easy(mCurl), CURLOPT_HTTPHEADER, mHeaderList);
}

void HttpClient::setIptype(int type) {
  if (mCurl) curl_easy_setopt(Easy(mCurl), CURLOPT_IPRESOLVE, static_cast<long>(type));
}

void HttpClient::setInterface(const char* name) {
  if (mCurl) curl_easy_setopt(Easy(mCurl), CURLOPT_INTERFACE, name);
}

// Has an effect only when setSocketOpt has registered the callback; 0 means the socket is not
// marked.
void HttpClient::setNetId(int netId) { mNetId = netId; }

void HttpClient::setSocketOpt() {
  if (!mCurl) return;
  curl_easy_setopt(Easy(mCurl), CURLOPT_SOCKOPTFUNCTION, &HttpClient::setSocketOpt_Callback);
  curl_easy_setopt(Easy(mCurl), CURLOPT_SOCKOPTDATA, this);
}

void HttpClient::setTimeout(long long seconds) {
  // Limits the whole transfer, connecting included; 0 means no limit.
  if (mCurl) curl_easy_setopt(Easy(mCurl), CURLOPT_TIMEOUT, static_cast<long>(seconds));
}

void HttpClient::setConnectTimeout(long long seconds) {
  // Replaces the 10 seconds set by the constructor.
  if (mCurl) curl_easy_setopt(Easy(mCurl), CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds));
}

// Affects URLs without a scheme, which TransferUrl then completes with https.
void HttpClient::supportTLS() { mTls = true; }

void HttpClient::setServerName(const std::string& name) { mServerName = name; }

// Lets a server reached by its address be verified by name. For address A and server name N on the
// default port, the URL's host becomes N and the resolve entry "N:443:A" leads the connection to
// A. URLs that are not https, or a client without a server name, keep the URL.
std::string HttpClient::TransferUrl(const std::string& url) {
  std::string out = url;
  if (mTls && !HasScheme(out)) out = "https://" + out;
  if (out.compare(0, 8, "https://") != 0 || mServerName.empty()) return out;
  CURLU* parts = curl_url();
  if (!parts) return out;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, out.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string address = host;
    std::string bare = address;
    // An IPv6 host comes in brackets, which are removed for the test below; address keeps them for
    // the resolve entry. A colon marks IPv6, digits and dots alone mark IPv4.
    if (bare.size() > 2 && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
    // Only an address is pinned; a URL that already names a host is resolved as it is.
    bool literal = bare.find(':') != std::string::npos ||
                   std::all_of(bare.begin(), bare.end(),
                               [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    char* rebuilt = nullptr;
    if (literal && curl_url_set(parts, CURLUPART_HOST, mServerName.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_URL, &rebuilt, 0) == CURLUE_OK) {
      std::string entry = mServerName + ":" + port + ":" + address;
      curl_slist* grown = curl_slist_append(mResolveList, entry.c_str());
      if (grown) mResolveList = grown;
      // As with the headers, libcurl uses the list itself, so it stays a member until destruction.
      curl_easy_setopt(Easy(mCurl), CURLOPT_RESOLVE, mResolveList);
      // Copies the text before curl_free releases it. If a step above failed, out still holds the
      // URL as it came.
      out = rebuilt;
    }
    curl_free(rebuilt);
  }
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parts);
  return out;
}

// Returns a libcurl code, also kept in mCurlCode. The multi interface is used because its wait can
// be interrupted from another thread.
int HttpClient::Perform(const std::string& url) {
  if (!mCurl || !mMulti) {
    mCurlCode = CURLE_FAILED_INIT;
    return mCurlCode;
  }
  CURL* curl = Easy(mCurl);
  CURLM* multi = Multi(mMulti);
  std::string target = TransferUrl(url);
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  // An abort that came before the transfer ends it here, before any connection is made.
  if (mAborted.load()) {
    mCurlCode = CURLE_ABORTED_BY_CALLBACK;
    return mCurlCode;
  }
  int result = CURLE_OK;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    mCurlCode = CURLE_FAILED_INIT;
    return mCurlCode;
  }
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    // The outcome of a transfer is reported only through this queue. The result is copied at once,
    // since the message does not outlive the removal of the handle.
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    // Tested before the wait. An abort arriving between this test and the poll is not lost,
    // because a wakeup with no poll running makes the next poll return at once.
    if (mAborted.load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // abort() wakes this wait at once.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Needed on every way out of the loop: a handle still attached could not be added by the next
  // Perform.
  curl_multi_remove_handle(multi, curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // 0 when no response arrived. An HTTP error such as 404 still counts as CURLE_OK, so callers
  // must look at both values.
  mStatusCode = status;
  mCurlCode = result;
  return mCurlCode;
}

// Gives the body, or an empty string on failure; since a body may also be empty, mCurlCode tells
// the two apart. After a failure the form is kept, after success it is used up.
std::string HttpClient::fetchPage(const std::string& url, int form) {
  if (form && mForm && mCurl) curl_easy_setopt(Easy(mCurl), CURLOPT_MIMEPOST, mForm);
  int code = Perform(url);
  if (code != CURLE_OK) {
    IMS_LOG(1, "CURL Error :  curl code = %d errorBuffer = %s \n", code, mErrorBuffer);
    return std::string();
  }
  if (form && mForm) {
    // Detached before it is freed, or the handle would keep a dangling pointer.
    if (mCurl) curl_easy_setopt(Easy(mCurl), CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    curl_mime_free(mForm);
    mForm = nullptr;
  }
  return mContents;
}

std::string HttpClient::deletePage(const std::string& url) {
  return transfer(url, true) == CURLE_OK ? mContents : std::string();
}

int HttpClient::transfer(const std::string& url, bool isDelete) {
  // The method stays set on the handle, so transfers made on it afterwards also send DELETE.
  if (isDelete && mCurl) curl_easy_setopt(Easy(mCurl), CURLOPT_CUSTOMREQUEST, "DELETE");
  int code = Perform(url);
  if (code != CURLE_OK) {
    IMS_LOG(1, "CURL Error :  curl code = %d errorBuffer = %s \n", code, mErrorBuffer);
  }
  return code;
}

// Meant to be called while another thread is in Perform; curl_multi_wakeup allows that. The flag
// is set first, because a wait woken before it would find nothing to stop and wait again.
void HttpClient::abort() {
  std::lock_guard<std::mutex> g(mAbortLock);
  mAborted.store(true);
  if (mMulti) curl_multi_wakeup(Multi(mMulti));
}

std::string HttpClient::lastError() const {
  return std::string(mErrorBuffer, strnlen(mErrorBuffer, sizeof mErrorBuffer));
}

size_t HttpClient::bodyWriter(char* data, size_t size, size_t count, std::string* out) {
  IMS_LOG(4, "bodyWriter size, nmemb: %d, %d\n", static_cast<int>(size), static_cast<int>(count));
  if (!out) return 0;
  const size_t length = size * count;
  // Returning short fails the transfer; nothing may be thrown through libcurl.
  try {
    // Compares with the room left instead of adding, so the sum cannot overflow. With a limit of
    // 100 and 90 bytes held, 10 more are taken and 11 are refused. std::min keeps the subtraction
    // from going below zero.
    if (length > kMaxBodyBytes - std::min(out->size(), kMaxBodyBytes)) {
      IMS_LOG(1, "bodyWriter: body beyond %d bytes refused", static_cast<int>(kMaxBodyBytes));
      // The swap frees the memory too, so a refused body leaves no partial content.
      std::string().swap(*out);
      return 0;
    }
    out->append(data, length);
  } catch (const std::exception&) {
    std::string().swap(*out);
    return 0;
  }
  return length;
}

size_t HttpClient::headerWriter(char* data, size_t size, size_t count,
                                std::vector<std::string>* out) {
  IMS_LOG(4, "headerWriter size, nmemb: %d, %d\n", static_cast<int>(size), static_cast<int>(count));
  if (!out) return 0;
  // libcurl bounds each header line and their sum; a failed copy fails the transfer.
  try {
    // Each call brings one complete line with its line end. Status lines come this way as well,
    // and so do the headers of interim responses.
    out->emplace_back(data, size * count);
    if (CurrentLogLevel() >= 4) {
      IMS_LOG(4, "headerWriter : %s\n", xcapmask::MaskHeaderValues(out->back()).c_str());
    }
  } catch (const std::exception&) {
    return 0;
  }
  return size * count;
}

// Copies the next piece of the body. A 10-byte body with room for 4 goes out as 4, 4 and 2; a
// further call returns 0, which libcurl takes as the end.
size_t HttpClient::postdata_callback(char* buffer, size_t size, size_t count, void* source) {
  auto* self = static_cast<HttpClient*>(source);
  if (!self) return 0;
  size_t room = size * count;
  // Cannot wrap: addPut and addPost reset the position with each new body, and toCopy is at most
  // what is left.
  size_t left = self->mUpload.size() - self->mUploadSent;
  size_t toCopy = std::min(room, left);
  IMS_LOG(4, "postdata_callback: %d, %d\n", static_cast<int>(size), static_cast<int>(count));
  IMS_LOG(4, "postdata_callback to_copy: %d\n", static_cast<int>(toCopy));
  if (toCopy) std::memcpy(buffer, self->mUpload.data() + self->mUploadSent, toCopy);
  self->mUploadSent += toCopy;
  return toCopy;
}

int HttpClient::debug_trace(void*, int type, char* data, size_t size, void*) {
  static const char* const kNames[] = {"== Info",        "<= Recv header",   "=> Send header",
                                       "<= Recv data",   "=> Send data",     "<= Recv SSL data",
                                       "=> Send SSL data"};
  // The table follows the order of curl_infotype, 0 to 6; other values get the last name.
  const char* name = type >= 0 && type <= 6 ? kNames[type] : "== unknown type";
  if (CurrentLogLevel() < 2) return 0;
  try {
    // The data has no terminating zero, so the length must be used.
    std::string text(data, size);
    if (type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT) {
      text = xcapmask::MaskHeaderValues(text);
    } else if (type == CURLINFO_SSL_DATA_IN || type == CURLINFO_SSL_DATA_OUT) {
      // Encrypted records are unreadable binary, so their size is logged in place of the content.
      text = std::to_string(size) + " bytes";
    }
    IMS_LOG(2, "%s : %s", name, text.c_str());
  } catch (const std::exception&) {
    // Only the trace line is lost.
  }
  return 0;
}

// libcurl calls this after creating the socket and before connecting, so the mark already applies
// to the first packet.
int HttpClient::setSocketOpt_Callback(void* user, int socket, int) {
  auto* self = static_cast<HttpClient*>(user);
  if (!self) return CURL_SOCKOPT_OK;
  int mark = self->mNetId + kMarkBits;
  IMS_LOG(2, "setSocketOpt_Callback: mNetId %d mark %d", self->mNetId, mark);
  if (self->mNetId == 0) return CURL_SOCKOPT_OK;
  if (platform::net::setSocketOption(socket, SOL_SOCKET, SO_MARK, mark) != 0) {
    IMS_LOG(1, "setSocketOpt_Callback: socket mark fail.");
    // Makes the connection fail, so that traffic does not leave unmarked on another network.
    return CURL_SOCKOPT_ERROR;
  }
  int readBack = -1;
  socklen_t length = sizeof readBack;
  // Only records the mark in force; if reading it back fails, mSocketMark keeps its value and the
  // transfer goes on.
  if (platform::net::getSocketOption(socket, SOL_SOCKET, SO_MARK, &readBack, &length) == 0) {
    self->mSocketMark = readBack;
  }
  return CURL_SOCKOPT_OK;
}

// A non-zero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, the code
// Perform also uses, so callers see one code for an abort.
int HttpClient::progress_callback(void* user, int64_t, int64_t, int64_t, int64_t) {
  auto* self = static_cast<HttpClient*>(user);
  return self && self->mAborted.load() ? 1 : 0;
}
