#include "mcp/security.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "mcp/url.h"
#include "mcp/wait_ctx.h"
#include "runtime/format.h"

namespace quillary::mcp {
namespace {

Error invalid(std::string field, std::string code, std::string reason) {
  return ServerValidationError{std::move(field), std::move(code), std::move(reason)}.error();
}

// Lets unique_ptr release the getaddrinfo list; unique_ptr skips the deleter while the pointer is
// null, so a failed lookup frees nothing.
struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

Result<std::vector<std::string>> lookup_now(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &raw);
  // Ownership is taken before the rc check, so the list is released on every return path,
  // including the error one.
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
  if (rc != 0) return runtime::fail(fmt::format("lookup {}: {}", host, gai_strerror(rc)));
  std::vector<std::string> out;
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (ai->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, text, sizeof text);
    } else if (ai->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, text, sizeof text);
    } else {
      // Families other than IPv4 and IPv6 are skipped silently rather than reported.
      continue;
    }
    // Collapses repeated addresses, keeping the order in which they were first returned.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  return out;
}

}  // namespace

Resolver SystemResolver() {
  return [](const Context& ctx, std::string_view host) -> Result<std::vector<std::string>> {
    // getaddrinfo cannot be interrupted; the lookup thread owns its state, so an abandoned
    // lookup finishes on its own and frees it.
    struct Shared {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
      Result<std::vector<std::string>> result;
    };
    // Both the waiter and the lookup thread hold this; whichever finishes last frees it, so a
    // lookup that outlives an abandoned wait still writes into live memory.
    auto shared = std::make_shared<Shared>();
    // The host is copied into the thread because the string_view need not outlive this call.
    std::thread([shared, name = std::string(host)] {
      auto r = lookup_now(name);
      std::lock_guard lock(shared->mu);
      shared->result = std::move(r);
      shared->done = true;
      shared->cv.notify_all();
    }).detach();
    // The waker is given the same mutex and condition variable as the lookup thread; the wait may
    // return without done set, and the check below tells a finished lookup from an ended context.
    ContextWaker waker(ctx, shared->mu, shared->cv);
    std::unique_lock lock(shared->mu);
    waker.wait(lock, shared->cv, [&] { return shared->done; });
    if (shared->done) return shared->result;
    lock.unlock();
    // Reports the context's own error, or a generic cancellation when it has none.
    return runtime::fail(ctx.err().value_or(Error("context canceled")));
  };
}

bool privateIP(std::string_view address) {
  std::string text(address);
  in_addr v4{};
  in6_addr v6{};
  auto private_v4 = [](const unsigned char* b) {
    return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 169 && b[1] == 254) || (b[0] == 224 && b[1] == 0 && b[2] == 0);
  };
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return private_v4(reinterpret_cast<const unsigned char*>(&v4));
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    const unsigned char* b = v6.s6_addr;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMapped, 12) == 0) return private_v4(b + 12);
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b, kLoopback, 16) == 0) return true;
    if ((b[0] & 0xfe) == 0xfc) return true;                 // fc00::/7
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // fe80::/10
    if (b[0] == 0xff && (b[1] & 0x0f) == 0x02) return true;  // multicast, link-local scope
    return false;
  }
  // Text that is neither IPv4 nor IPv6 yields false rather than an error.
  return false;
}

Result<bool> IsPrivateURLHost(const Context& ctx, std::string_view url, const Resolver& resolve) {
  auto u = parse_url(url);
  if (!u || u->hostname().empty()) return runtime::fail("无法解析主机");
  std::string host = u->hostname();
  // Lowercasing and dropping one trailing dot let a name such as Printer.LOCAL. match the .local
  // rule.
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host.ends_with(".")) host.pop_back();
  if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local")) return true;
  in_addr v4{};
  in6_addr v6{};
  // IP literals are judged directly, with no lookup.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    return privateIP(host);
  }
  // The lookup gets its own deadline of kHostLookupLimit, derived from the caller's context, so it
  // also ends when the caller does.
  Context limited = ctx.with_timeout(kHostLookupLimit);
  auto addresses = resolve(limited, host);
  // The resolver's error is kept but its message is prefixed with the quoted host.
  if (!addresses) {
    return runtime::fail(addresses.error().rewrap(
        fmt::format("主机 {} 无法解析: {}", runtime::quote(host), addresses.error().message())));
  }
  // An empty answer is an error rather than a vacuous all-private result.
  if (addresses->empty()) return runtime::fail(fmt::format("主机 {} 无解析结果", runtime::quote(host)));
  for (const auto& a : *addresses) {
    if (!privateIP(a)) return false;
  }
  return true;
}

Result<void> ValidateServerSecurity(const Context& ctx, std::string_view name, bool confirmed_public,
                                    const MCPServerConfig& server, const Resolver& resolve) {
  // Normalisation works on a copy, so the caller's record is never altered.
  MCPServerConfig copy = server;
  if (auto r = NormalizeServer(name, &copy); !r) return r;
  if (copy.transport == "stdio") return {};
  auto u = parse_url(copy.url);
  if (!u || u->scheme != "http") return {};
  if (!copy.allow_insecure_private_network) {
    return runtime::fail(
        invalid("allowInsecurePrivateNetwork", "insecure_http", "明文 http:// 默认拒绝，请显式允许不安全连接"));
  }
  // Any failure to decide, including timeouts and empty answers, becomes host_unresolved on the
  // url field.
  auto is_private = IsPrivateURLHost(ctx, copy.url, resolve);
  if (!is_private) return runtime::fail(invalid("url", "host_unresolved", is_private.error().message()));
  // Private hosts pass with the allowance alone; public ones also need confirmed_public.
  if (*is_private || confirmed_public) return {};
  return runtime::fail(invalid("allowInsecurePrivateNetwork", "insecure_public_confirmation", "公网明文连接需要二次确认"));
}

}  // namespace quillary::mcp
