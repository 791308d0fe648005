#include "web_address.h"

#include <algorithm>

namespace verdalune {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// `text` without the blanks and control characters around it, and without
// the tabs and line ends within it.
std::string Cleaned(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::string cleaned;
  for (const char c : text.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return cleaned;
}

// The length of what `text` starts with that is written as a scheme (a letter,
// then letters, digits, "+", "-" or "."), up to its colon; 0 without one.
size_t SchemeLikeLength(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  size_t n = 1;
  while (n < text.size() && (IsAlpha(text[n]) || IsDigit(text[n]) || text[n] == '+' || text[n] == '-' || text[n] == '.'))
    ++n;
  return n < text.size() && text[n] == ':' ? n : 0;
}

// The same for a real scheme: a host and a port ("localhost:8080/x",
// "en.wikipedia.org:80") is written alike, but has digits alone after the
// colon, up to the path.
size_t SchemeLength(std::string_view text) {
  const size_t n = SchemeLikeLength(text);
  if (n == 0) return 0;
  size_t end = n + 1;
  while (end < text.size() && IsDigit(text[end])) ++end;
  const bool port = end > n + 1 && (end == text.size() || text[end] == '/' || text[end] == '?' || text[end] == '#');
  return port ? 0 : n;
}

// A label of a host name: letters, digits, "-" and "_", not at either end a
// "-", at most 63 characters. Letters beyond ASCII are left to the
// international form of the name, which is longer.
bool IsLabel(std::string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  bool ascii = true;
  for (const char c : label) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
    } else if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '_') {
      return false;
    }
  }
  return !ascii || label.size() <= 63;
}

bool IsHostName(std::string_view host) {
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);  // a fully qualified name
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    if (!IsLabel(host.substr(start, dot == std::string_view::npos ? dot : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool IsIpv4(std::string_view text) {
  int parts = 0;
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit) || std::stoi(std::string(part)) > 255)
      return false;
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    start = dot + 1;
  }
}

// The 16-bit groups of one side of an IPv6 address's "::", where the last
// group of the address may be an IPv4 address (two groups); -1 if malformed.
int Ipv6Groups(std::string_view side, bool last) {
  if (side.empty()) return 0;
  int groups = 0;
  for (size_t start = 0;;) {
    const size_t colon = side.find(':', start);
    const std::string_view group = side.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos && last && group.find('.') != std::string_view::npos)
      return IsIpv4(group) ? groups + 2 : -1;
    if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), IsHex)) return -1;
    ++groups;
    if (colon == std::string_view::npos) return groups;
    start = colon + 1;
  }
}

bool IsIpv6(std::string_view text) {
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) return Ipv6Groups(text, true) == 8;
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  const int before = Ipv6Groups(text.substr(0, gap), false), after = Ipv6Groups(text.substr(gap + 2), true);
  return before >= 0 && after >= 0 && before + after <= 7;
}

bool IsPort(std::string_view digits) {
  return digits.size() <= 5 && std::all_of(digits.begin(), digits.end(), IsDigit) &&
         (digits.empty() || std::stoi(std::string(digits)) <= 65535);
}

}  // namespace

bool NamesAnAddress(std::string_view text) {
  const std::string address = Cleaned(text);
  const size_t scheme = SchemeLikeLength(address);
  if (scheme > 0 && scheme + 1 < address.size() && !IsBlank(address[scheme + 1])) return true;
  const std::string_view site = std::string_view(address).substr(0, address.find_first_of("/?#"));
  return site.find('.') != std::string_view::npos && std::none_of(site.begin(), site.end(), IsBlank);
}

std::optional<std::string> WebPageAddress(std::string_view text) {
  std::string address = Cleaned(text);
  const size_t scheme_length = SchemeLength(address);
  if (scheme_length == 0) {
    address.insert(0, "http://");
  } else {
    std::string scheme = address.substr(0, scheme_length);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return IsAlpha(c) ? char(c | 0x20) : c; });
    if (scheme != "http" && scheme != "https") return std::nullopt;
  }
  const size_t slashes = address.find(':') + 1;
  if (address.compare(slashes, 2, "//") != 0) return std::nullopt;
  const size_t start = slashes + 2;
  const size_t end = std::min(address.find_first_of("/?#", start), address.size());
  std::string_view authority = std::string_view(address).substr(start, end - start);
  if (const size_t at = authority.find('@'); at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    authority.remove_prefix(at + 1);  // the user's name and password
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || !IsIpv6(authority.substr(1, close - 1))) return std::nullopt;
    port = authority.substr(close + 1);
  } else {
    const size_t colon = authority.find(':');
    if (!IsHostName(authority.substr(0, colon))) return std::nullopt;
    if (colon != std::string_view::npos) port = authority.substr(colon);
  }
  if (!port.empty() && (port.front() != ':' || !IsPort(port.substr(1)))) return std::nullopt;
  return address;
}

std::optional<std::string> TermPageAddress(std::string_view link) {
  if (!NamesAnAddress(link)) return std::nullopt;
  return WebPageAddress(link);
}

}  // namespace verdalune
