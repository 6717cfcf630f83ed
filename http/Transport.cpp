/*
 * Drives libcurl transfers synchronously. A session holds settings shared by its requests, a
 * connection holds one multi handle and its own timeout overrides, and a request builds one easy
 * handle from all of these. send configures the handle, attaches it to the connection's multi
 * handle and pumps it in drive until the final reply's headers are in; later body reads pump it
 * again. onHeader collects header lines and headerBlockEnds decides whether a block is the final
 * reply. onBody copies straight into a waiting reader's buffer or keeps one chunk in pending_,
 * pausing libcurl while that chunk is unread.
 */
#include "http/Transport.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "http/HeaderText.h"

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// Size of libcurl's receive and upload buffers: large enough that a big body
// moves in few steps, small enough to be no burden.
constexpr long kTransferBufferSize = 256 * 1024;

void initialiseCurlOnce() {
  // The function-local static makes curl_global_init run only on the first call.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

// -1 and 0 both mean no limit; anything below -1 is rejected.
bool validTimeout(int ms) { return ms >= -1; }

// Half of LONG_MAX stands for no limit and leaves room for configure to add the resolve time
// without overflow.
long limitOrUnbounded(long ms) { return ms > 0 ? ms : LONG_MAX / 2; }

bool isRedirectStatus(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Applies a timeout option to a set of timeouts; false for other options.
bool setTimeoutOption(Timeouts& timeouts, std::uint32_t option, std::uint32_t value) {
  // The unsigned value is converted to signed, so 0xFFFFFFFF becomes -1, the no-limit value; other
  // values above INT_MAX turn into numbers below -1 and are rejected.
  const int ms = static_cast<int>(value);
  if (!validTimeout(ms)) return false;
  switch (option) {
    case transportOption::resolveTimeout:
      timeouts.resolve = ms;
      return true;
    case transportOption::connectTimeout:
      timeouts.connect = ms;
      return true;
    case transportOption::sendTimeout:
      timeouts.send = ms;
      return true;
    case transportOption::receiveTimeout:
      timeouts.receive = ms;
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- session

HttpSession::HttpSession(std::string userAgent) : userAgent_(std::move(userAgent)) {
  initialiseCurlOnce();
  cookieShare_ = curl_share_init();
  // Without a share handle, configure gives requests no shared cookie store, since it checks for
  // null.
  if (cookieShare_ != nullptr) curl_share_setopt(cookieShare_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

HttpSession::~HttpSession() {
  if (cookieShare_ != nullptr) curl_share_cleanup(cookieShare_);
}

bool HttpSession::setTimeouts(const Timeouts& timeouts) {
  if (!validTimeout(timeouts.resolve) || !validTimeout(timeouts.connect) || !validTimeout(timeouts.send) ||
      !validTimeout(timeouts.receive)) {
    return false;
  }
  timeouts_ = timeouts;
  return true;
}

bool HttpSession::setOption(std::uint32_t option, std::uint32_t value) {
  if (option == transportOption::maxRedirects) {
    maxRedirects_ = static_cast<long>(value);
    return true;
  }
  return setTimeoutOption(timeouts_, option, value);
}

// ---------------------------------------------------------------- connection

HttpConnection::HttpConnection(std::shared_ptr<HttpSession> session, std::string host, int port)
    : session_(std::move(session)), host_(std::move(host)), port_(port), multi_(curl_multi_init()) {}

HttpConnection::~HttpConnection() {
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

bool HttpConnection::setOption(std::uint32_t option, std::uint32_t value) {
  // Tried on a scratch copy first: only a valid timeout is kept, the last
  // value of each.
  Timeouts scratch;
  if (!setTimeoutOption(scratch, option, value)) return false;
  const auto same = std::find_if(timeoutOptions_.begin(), timeoutOptions_.end(),
                                 [option](const auto& set) { return set.first == option; });
  // A repeated option overwrites its earlier value, so each option is held once.
  if (same != timeoutOptions_.end()) {
    same->second = value;
  } else {
    timeoutOptions_.emplace_back(option, value);
  }
  return true;
}

Timeouts HttpConnection::timeouts() const {
  Timeouts timeouts = session_->timeouts();
  // Each stored value passed setOption's check, so replaying it overrides the session's value for
  // that option.
  for (const auto& [option, value] : timeoutOptions_) setTimeoutOption(timeouts, option, value);
  return timeouts;
}

// ---------------------------------------------------------------- request

HttpRequest::HttpRequest(std::shared_ptr<HttpConnection> connection, std::string method, std::string target,
                         bool secure)
    : connection_(std::move(connection)),
      method_(std::move(method)),
      target_(std::move(target)),
      secure_(secure),
      timeouts_(connection_->timeouts()),
      maxRedirects_(connection_->session()->maxRedirects()) {}

// The handle leaves the multi handle before it is cleaned up; the header list goes last, once no
// handle refers to it.
HttpRequest::~HttpRequest() {
  if (attached_) curl_multi_remove_handle(connection_->multi(), easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (headerList_ != nullptr) curl_slist_free_all(headerList_);
}

bool HttpRequest::setOption(std::uint32_t option, std::uint32_t value) {
  switch (option) {
    case transportOption::securityFlags:
      securityFlags_ = value;
      return true;
    case transportOption::disableFeature:
      // Any unknown bit rejects the whole value. Known bits only turn a feature off, never back
      // on.
      if (value & ~(disabledFeature::cookies | disabledFeature::redirects)) return false;
      cookiesDisabled_ = cookiesDisabled_ || (value & disabledFeature::cookies);
      redirectsDisabled_ = redirectsDisabled_ || (value & disabledFeature::redirects);
      return true;
    case transportOption::maxRedirects:
      maxRedirects_ = static_cast<long>(value);
      return true;
    default:
      return setTimeoutOption(timeouts_, option, value);
  }
}

void HttpRequest::setProxyCredentials(std::string user, std::string password) {
  proxyUser_ = std::move(user);
  proxyPassword_ = std::move(password);
  proxyCredentials_ = true;
}

bool HttpRequest::setCredentials(std::uint32_t target, std::uint32_t scheme, std::string user, std::string password) {
  long curlScheme = 0;
  switch (scheme) {
    case 1:
      curlScheme = CURLAUTH_BASIC;
      break;
    case 2:
      curlScheme = CURLAUTH_NTLM;
      break;
    case 8:
      curlScheme = CURLAUTH_DIGEST;
      break;
    case 16:
      curlScheme = CURLAUTH_NEGOTIATE;
      break;
    default:
      return false;
  }
  // Nothing is stored unless both scheme and target are valid; authTarget_ stays -1 until then,
  // and configure then sets no credentials.
  if (target > 1) return false;
  authTarget_ = static_cast<long>(target);
  authScheme_ = curlScheme;
  authUser_ = std::move(user);
  authPassword_ = std::move(password);
  return true;
}

bool HttpRequest::send(std::string body) {
  // easy_ is set only here, so a second send is refused.
  if (easy_ != nullptr) return false;
  easy_ = curl_easy_init();
  if (easy_ == nullptr) return false;
  body_ = std::move(body);
  configure();
  // If attaching fails, easy_ stays set, so the request cannot be sent again and the destructor
  // frees the handle.
  if (curl_multi_add_handle(connection_->multi(), easy_) != CURLM_OK) return false;
  attached_ = true;
  // True once headersComplete_ is set; false if the transfer ends or is aborted first.
  return drive([this] { return headersComplete_; });
}

std::string HttpRequest::statusText() const {
  // From "HTTP/1.1 404 Not Found" this returns "Not Found", the text after the second blank; fewer
  // than two blanks gives empty text.
  const auto lineEnd = rawHeaders_.find("\r\n");
  const std::string_view statusLine = std::string_view(rawHeaders_).substr(0, lineEnd);
  const auto firstBlank = statusLine.find(' ');
  if (firstBlank == std::string_view::npos) return {};
  const auto secondBlank = statusLine.find(' ', firstBlank + 1);
  if (secondBlank == std::string_view::npos) return {};
  return std::string(statusLine.substr(secondBlank + 1));
}

std::size_t HttpRequest::queryDataAvailable() {
  if (!headersComplete_) return 0;
  // With no chunk left, unpause libcurl and pump until onBody leaves a new chunk or the transfer
  // ends.
  if (pendingLeft() == 0) {
    resume();
    drive([this] { return pendingLeft() > 0; });
  }
  return pendingLeft();
}

std::size_t HttpRequest::readData(char* dst, std::size_t capacity) {
  if (!headersComplete_ || capacity == 0) return 0;
  // Pending bytes go first; destination_ and room_ then let onBody write further bytes straight
  // into dst.
  std::size_t count = takePending(dst, capacity);
  if (count < capacity && !finished_) {
    destination_ = dst + count;
    room_ = capacity - count;
    resume();
    drive([this] { return room_ == 0; });
    // onBody counts room_ down, so with capacity 100, 30 pending and 50 written by onBody, room_
    // is 20 and the count is 80.
    count = capacity - room_;
    // Cleared so that a later onBody call keeps its bytes in pending_ instead of writing into the
    // caller's buffer.
    destination_ = nullptr;
    room_ = 0;
  }
  return count;
}

std::string HttpRequest::errorText() const {
  // The error buffer holds libcurl's more specific message; the generic text for the result code
  // is the fallback.
  if (errorBuffer_[0] != '\0') return errorBuffer_;
  return result_ == CURLE_OK ? std::string() : curl_easy_strerror(result_);
}

bool HttpRequest::lostBeforeReply() const {
  const bool connectionLost = result_ == CURLE_COULDNT_CONNECT || result_ == CURLE_SEND_ERROR ||
                              result_ == CURLE_RECV_ERROR || result_ == CURLE_GOT_NOTHING;
  // Any header text or body already received means the server answered, so that case is not a loss
  // before the reply.
  return finished_ && connectionLost && !headersComplete_ && incomingHeaders_.empty() && pendingLeft() == 0;
}

void HttpRequest::configure() {
  const HttpSession& session = *connection_->session();
  // PATH_AS_IS below keeps libcurl from squashing dot segments in the target appended here.
  const std::string url = std::string(secure_ ? "https://" : "http://") + connection_->host() + ":" +
                          std::to_string(connection_->port()) + target_;
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kTransferBufferSize);
  curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, kTransferBufferSize);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpRequest::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpRequest::onBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpRequest::onProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // Progress callbacks are off by default in libcurl; onProgress needs them to track upload state
  // and activity for idleTooLong.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);

  // The method: a body goes out with any method, a GET without one is a plain GET.
  if (method_ == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (!body_.empty() || method_ == "POST") {
    // libcurl does not copy POSTFIELDS data, so body_ must outlive the transfer.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    // Methods other than POST keep the body handling but send their own name, for example PUT with
    // a body.
    if (method_ != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_.c_str());
  } else if (method_ == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }

  // The list stays in headerList_ because libcurl reads it during the transfer; the destructor
  // frees it.
  headerList_ = buildHeaderList();
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  // A User-Agent header set on the request takes precedence over the session's.
  if (!session.userAgent().empty() && headers_.find("User-Agent") == nullptr) {
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, session.userAgent().c_str());
  }

  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, redirectsDisabled_ ? 0L : 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, maxRedirects_);
  if (!cookiesDisabled_ && session.cookieShare() != nullptr) {
    curl_easy_setopt(easy_, CURLOPT_SHARE, session.cookieShare());
    // An empty cookie file name switches on libcurl's cookie engine without reading any file.
    curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
  }

  // Set even when empty: an empty proxy makes libcurl connect directly and ignore proxy settings
  // from the environment.
  curl_easy_setopt(easy_, CURLOPT_PROXY, session.proxy().c_str());
  if (proxyCredentials_) {
    curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
  }
  // authTarget_ -1, left when setCredentials was never accepted, sets neither.
  if (authTarget_ == 0) {
    curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, authScheme_);
    curl_easy_setopt(easy_, CURLOPT_USERNAME, authUser_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, authPassword_.c_str());
  } else if (authTarget_ == 1) {
    // Set after setProxyCredentials' values, so these proxy credentials override them.
    curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, authScheme_);
    curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, authUser_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, authPassword_.c_str());
  }

  // Certificates are checked unless the caller let a kind of error pass.
  const bool checkChain = !(securityFlags_ & (securityFlag::ignoreUnknownCa | securityFlag::ignoreWrongUsage |
                                              securityFlag::ignoreDateInvalid));
  const bool checkName = !(securityFlags_ & securityFlag::ignoreCommonNameInvalid);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, checkChain ? 1L : 0L);
  // VERIFYHOST 2 matches the certificate's name against the host; 0 skips that check.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, checkName ? 2L : 0L);
  if (!session.caFile().empty()) {
    curl_easy_setopt(easy_, CURLOPT_CAINFO, session.caFile().c_str());
    // Clearing CAPATH keeps a default certificate directory from being trusted alongside the file.
    curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  }

  const long resolve = timeouts_.resolve > 0 ? timeouts_.resolve : 0;
  // The connect limit covers resolving as well: resolve 2000 and connect 60000 give 62000 ms. A
  // connect of 0 or -1 gives the unbounded value whatever resolve is.
  const long connect = timeouts_.connect > 0 ? limitOrUnbounded(timeouts_.connect) + resolve : limitOrUnbounded(0);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connect);
}

curl_slist* HttpRequest::buildHeaderList() const {
  curl_slist* list = nullptr;
  for (const Header& header : headers_.all()) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    list = curl_slist_append(list, line.c_str());
  }
  // libcurl's own defaults that this client does not send unless asked to.
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    // A name with a bare colon makes libcurl leave out its own header of that name.
    if (headers_.find(name) == nullptr) list = curl_slist_append(list, (std::string(name) + ":").c_str());
  }
  return list;
}

size_t HttpRequest::onHeader(char* data, size_t size, size_t count, void* self) {
  auto& request = *static_cast<HttpRequest*>(self);
  const size_t length = size * count;
  request.lastProgress_ = Clock::now();
  std::string_view line(data, length);
  // A new status line starts a new block, dropping the headers of an interim or redirect reply.
  if (line.starts_with("HTTP/")) request.incomingHeaders_.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  request.incomingHeaders_.append(line);
  request.incomingHeaders_ += "\r\n";
  // The blank line that ends a block is where it is judged final or not.
  if (line.empty()) request.headerBlockEnds();
  // Returning any count other than length would make libcurl fail the transfer.
  return length;
}

// A header block ended: it is the final reply unless it is an interim (1xx)
// reply or a redirect that libcurl is about to follow.
void HttpRequest::headerBlockEnds() {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  // A 1xx reply such as 100 Continue is always followed by another header block.
  if (code >= 100 && code < 200) return;
  long redirectsTaken = 0;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirectsTaken);
  const auto location = headerValue(incomingHeaders_, "Location");
  const bool followed =
      !redirectsDisabled_ && isRedirectStatus(code) && location && !location->empty() && redirectsTaken < maxRedirects_;
  if (!followed) completeHeaders();
}

void HttpRequest::completeHeaders() {
  // Reached from several callbacks; only the first call records the reply.
  if (headersComplete_) return;
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  rawHeaders_ = std::move(incomingHeaders_);
  incomingHeaders_.clear();
  statusCode_ = static_cast<int>(code);
  headersComplete_ = true;
}

size_t HttpRequest::onBody(char* data, size_t size, size_t count, void* self) {
  auto& request = *static_cast<HttpRequest*>(self);
  const size_t length = size * count;
  request.lastProgress_ = Clock::now();
  // libcurl passes on no body of a redirect it follows: this is the final reply.
  request.completeHeaders();
  if (request.pendingLeft() > 0) {
    // Nobody has taken the previous chunk yet: libcurl keeps this one.
    request.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // While readData waits, bytes go straight into its buffer up to room_; the rest becomes the new
  // pending chunk.
  const size_t direct = std::min(length, request.room_);
  if (direct > 0) {
    std::memcpy(request.destination_, data, direct);
    request.destination_ += direct;
    request.room_ -= direct;
  }
  request.pending_.assign(data + direct, length - direct);
  request.pendingPos_ = 0;
  return length;
}

int HttpRequest::onProgress(void* self, curl_off_t, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  auto& request = *static_cast<HttpRequest*>(self);
  // lastProgress_ moves only when byte counts change, because libcurl also calls this while
  // nothing moves.
  if (dlNow != request.lastDown_ || ulNow != request.lastUp_) {
    request.lastDown_ = dlNow;
    request.lastUp_ = ulNow;
    request.lastProgress_ = Clock::now();
  }
  // True while sent bytes lag the total; with no body both are 0 and this turns false.
  request.uploading_ = ulNow < ulTotal;
  return 0;
}

template <typename Done>
bool HttpRequest::drive(Done done) {
  // The idle clock restarts on each call, so time the caller spends between reads does not count.
  lastProgress_ = Clock::now();
  CURLM* multi = connection_->multi();
  while (!done()) {
    if (finished_) return false;
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      abort(CURLE_FAILED_INIT);
      return false;
    }
    collectFinishedTransfer();
    // Checked before finished_, so a condition met by the last data wins over the end of the
    // transfer.
    if (done()) return true;
    if (finished_) return false;
    if (idleTooLong()) {
      abort(CURLE_OPERATION_TIMEDOUT);
      return false;
    }
    if (connection_->session()->cancelled()) {
      abort(CURLE_ABORTED_BY_CALLBACK);
      return false;
    }
    // Waits up to 100 ms for socket activity, which bounds how late an idle timeout or the cancel
    // flag is noticed.
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  return true;
}

void HttpRequest::collectFinishedTransfer() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(connection_->multi(), &left)) {
    // The multi handle may report other handles; only this request's completion counts.
    if (message->msg != CURLMSG_DONE || message->easy_handle != easy_) continue;
    finished_ = true;
    result_ = message->data.result;
    // A successful transfer takes any header block still being collected as the final reply,
    // including one that headerBlockEnds held back.
    if (result_ == CURLE_OK && !incomingHeaders_.empty()) completeHeaders();
  }
}

// True when the transfer made no progress for longer than the send timeout
// (while the request goes out) or the receive timeout (afterwards). Until the
// connection stands, libcurl's connect timeout applies instead.
bool HttpRequest::idleTooLong() {
  if (!connected_) {
    curl_off_t pretransfer = 0;
    // A pretransfer time above zero means connecting, including any TLS handshake, is done.
    curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer <= 0) return false;
    connected_ = true;
    // The idle clock restarts so that connect time does not count against the send or receive
    // limit.
    lastProgress_ = Clock::now();
  }
  // A limit of 0 or -1 turns the check off.
  const int limit = uploading_ ? timeouts_.send : timeouts_.receive;
  return limit > 0 && Clock::now() - lastProgress_ > std::chrono::milliseconds(limit);
}

void HttpRequest::abort(CURLcode reason) {
  if (attached_) curl_multi_remove_handle(connection_->multi(), easy_);
  attached_ = false;
  finished_ = true;
  // Only the first failure reason is kept.
  if (result_ == CURLE_OK) result_ = reason;
}

void HttpRequest::resume() {
  // Only a handle that onBody paused and that is still attached is unpaused.
  if (!paused_ || !attached_) return;
  paused_ = false;
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

std::size_t HttpRequest::takePending(char* dst, std::size_t capacity) {
  const std::size_t count = std::min(capacity, pendingLeft());
  if (count > 0) std::memcpy(dst, pending_.data() + pendingPos_, count);
  pendingPos_ += count;
  // A drained chunk resets the buffer, so pendingLeft reads 0 and onBody accepts the next chunk.
  if (pendingLeft() == 0) {
    pending_.clear();
    pendingPos_ = 0;
  }
  return count;
}

}  // namespace velmora
