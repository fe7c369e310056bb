#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qrb {

/// An HTTP proxy that connects to servers for others.
struct HTTPProxy {
  /// An IPv6 address without its brackets.
  std::string host;
  std::string port;
  /// Who logs in; empty for nobody.
  std::string user;
  std::string password;

  /// Takes the address of a proxy as libcurl reads it: "http://user:password@host:port", with or without what comes
  /// before the host. `proxy` is none for an empty text, which means that there is none. False, with the reason, for
  /// what is no HTTP proxy. Pure.
  static bool parse(std::string_view text, std::optional<HTTPProxy>& proxy, std::string& reason);
};

/// The host of an address without the brackets that an IPv6 address has there. Pure.
std::string_view withoutBrackets(std::string_view host);

/// Whether a list as in the variable `no_proxy` names the host: by its name, by the end of its name from a dot on, by
/// its address or by a range of them ("10.0.0.0/8"); "*" names all. Pure.
bool isExemptFromProxies(std::string_view host, std::string_view list);

/// The address of the proxy through which a program reaches the https server of that name, empty for none: what
/// `configured` says, where it says anything, else the environment (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; the
/// first that is there counts); in either case unless no_proxy, or NO_PROXY, names the server. As git decides it.
std::string proxyForServer(std::string_view host, const std::optional<std::string>& configured);

}  // namespace qrb
