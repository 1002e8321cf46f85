#pragma once
// The HTTP and HTTPS client of the XCAP states: one libcurl easy handle per exchange. A
// transfer blocks the thread that runs it (a worker, never the scheduler thread) and can be
// ended from any other thread with abort().
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct curl_slist;
struct curl_mime;

class HttpClient {
 public:
  // Android network mark: network identifier in the low 16 bits, explicitly selected and
  // system permission bits above.
  static constexpr int kMarkBits = 0xd0000;
  // The longest answer body taken, far beyond any XCAP or bootstrapping document of a phone.
  // A longer one fails the transfer: announced, before any of it is read (curl code 63);
  // growing past it, at that point (curl code 23), its bytes dropped.
  static constexpr size_t kMaxBodyBytes = 1048576;

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The transfer becomes a PUT (POST) of the text up to its terminating zero; the client keeps
  // its own copy.
  void addPut(const char* body);
  void addPost(const char* body);
  // Appends each line as a request header.
  void addHeaders(const std::vector<std::string>& headers);
  // 1 IPv4 only, 2 IPv6 only.
  void setIptype(int type);
  void setInterface(const char* name);
  // This client's network identifier; 0 leaves its sockets unmarked.
  void setNetId(int netId);
  void setSocketOpt();
  void setTimeout(long long seconds);
  void setConnectTimeout(long long seconds);
  // TLS 1.2 or later whatever the URL's scheme says, the peer's chain and name verified.
  void supportTLS();
  // The name the server's certificate must carry when the URL holds its address: the transfer
  // goes to that name pinned to the address, so the name is checked and sent as SNI.
  void setServerName(const std::string& name);

  // Performs the transfer (GET, or the PUT or POST set up before); the body, or the empty
  // text when libcurl failed. The form flag sends the client's form as a multipart POST.
  std::string fetchPage(const std::string& url, int form);
  std::string deletePage(const std::string& url);
  // The same transfer without a copy of the body: the curl code; the body stays with the
  // client for takeContents.
  int transfer(const std::string& url, bool isDelete);
  // Any thread: a running or later transfer ends at once with libcurl's code 42.
  void abort();

  std::string lastError() const;
  std::vector<std::string> getHeader() const { return mHeaderLines; }
  std::string getContents() const { return mContents; }
  // The body and header lines moved out, the client's own left empty.
  std::string takeContents() { return std::move(mContents); }
  std::vector<std::string> takeHeader() { return std::move(mHeaderLines); }
  int getCurlCode() const { return mCurlCode; }
  long getStatusCode() const { return mStatusCode; }
  // The mark read back from the last socket marked, -1 when none was.
  int getSocketMark() const { return mSocketMark; }

  // The trust store of the TLS checks for clients made later: the system's when empty (the
  // default); tests name a CA file.
  static void SetTrustFile(const std::string& path);
  static std::string TrustFile();

  // Callbacks handed to libcurl.
  static size_t bodyWriter(char* data, size_t size, size_t count, std::string* out);
  static size_t headerWriter(char* data, size_t size, size_t count,
                             std::vector<std::string>* out);
  static size_t postdata_callback(char* buffer, size_t size, size_t count, void* source);
  static int debug_trace(void* handle, int type, char* data, size_t size, void* user);
  static int setSocketOpt_Callback(void* user, int socket, int purpose);
  static int progress_callback(void* user, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                               int64_t ulNow);

 private:
  int Perform(const std::string& url);
  // The URL handed to libcurl: https when TLS is on, the configured name in place of the
  // address; adds the pinning entry.
  std::string TransferUrl(const std::string& url);

  void* mCurl;
  void* mMulti;
  // Multipart form of a POST; null unless a caller builds one.
  curl_mime* mForm;
  std::string mContents;
  std::vector<std::string> mHeaderLines;
  char mErrorBuffer[256];
  curl_slist* mHeaderList;
  curl_slist* mResolveList;
  int mCurlCode;
  long mStatusCode;
  std::string mUpload;
  size_t mUploadSent;
  int mNetId;
  int mSocketMark;
  bool mTls;
  std::string mServerName;
  std::atomic<bool> mAborted;
  std::mutex mAbortLock;
};
