// Placeholder implementations; the real ones replace these.
#include "gemini/gemini.hpp"

namespace gemini {
struct ClientCertificate {};
TofuDigest::TofuDigest() = default;
TofuDigest::~TofuDigest() = default;
TofuDigest::TofuDigest(TofuDigest&&) noexcept = default;
TofuDigest& TofuDigest::operator=(TofuDigest&&) noexcept = default;
void TofuDigest::Add(const std::string& host, const std::string& hash) { certs[host] = hash; }
bool TofuDigest::Exists(const std::string& host) const { return certs.count(host) > 0; }
Status TofuDigest::Purge(const std::string&) { return Ok(); }
std::string TofuDigest::IniDump() const { return ""; }
void TofuDigest::LoadCertificate(const std::string&, const std::string&) {}
bool TofuDigest::HasClientCert() const { return false; }
TofuDigest MakeTofuDigest() { return TofuDigest(); }
std::string hashCert(std::string_view) { return ""; }
}  // namespace gemini
