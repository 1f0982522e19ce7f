// TLS configurations for both sides, server names and test certificates.

#include "platform/quic/quic_state.h"

#include "common/logging.h"
#include "common/utf8.h"

#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <asio/ip/address.hpp>

#include <ctime>
#include <fmt/format.h>

namespace tervanix::quic {

namespace {

// TLS 1.3 only, with the cipher suites QUIC packet protection can use.
constexpr char PRIORITY[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
                            "+CHACHA20-POLY1305:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:"
                            "%DISABLE_TLS13_COMPAT_MODE";

// Names the step that failed, followed by GnuTLS's own text for the code.
std::string tls_error(std::string_view what, int code)
{
    return fmt::format("{}: {}", what, gnutls_strerror(code));
}

// The chain and name are not judged; TLS 1.3 still checks the server's
// handshake signature against the key of the certificate it sent.
int accept_any_chain(gnutls_session_t)
{
    return 0;
}

// Compares ASCII ranges directly, so the locale has no influence and bytes of non-ASCII characters
// are refused. The underscore is accepted although strict host names exclude it.
bool is_dns_label_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The bytes 0x0A and 0xFF become "0A:FF"; a 32-byte digest gives 95 characters, 64 digits and 31
// colons.
std::string hex_fingerprint(std::span<const uint8_t> digest)
{
    std::string out;
    for (size_t i = 0; i < digest.size(); ++i) {
        if (i > 0)
            out += ':';
        out += fmt::format("{:02X}", digest[i]);
    }
    return out;
}

// Owns one GnuTLS object and frees it on every way out of the scope, early error returns included.
// Copying is disabled because two owners would free the same handle twice.
template<typename Handle, void (*Deinit)(Handle)>
struct GnutlsHandle {
    Handle handle = nullptr;
    GnutlsHandle() = default;
    GnutlsHandle(const GnutlsHandle&) = delete;
    GnutlsHandle& operator=(const GnutlsHandle&) = delete;
    ~GnutlsHandle()
    {
        if (handle)
            Deinit(handle);
    }
};

// gnutls_free is a variable, not a function; a datum's memory goes back through it.
struct GnutlsDatum {
    gnutls_datum_t datum { nullptr, 0 };
    ~GnutlsDatum() { gnutls_free(datum.data); }
    // The view points into the datum's memory and must not be used after the datum is destroyed.
    std::string_view text() const { return { reinterpret_cast<const char*>(datum.data), datum.size }; }
};

// TLS carries the length of a protocol id in one byte and does not allow an empty id, hence the
// range.
Result<void> check_alpn(std::span<const uint8_t> alpn)
{
    if (alpn.empty() || alpn.size() > 255)
        return make_error(fmt::format("application protocol id must be 1 to 255 bytes, not {}", alpn.size()));
    return {};
}

// TLS 1.3 priorities and an empty set of credentials.
Result<void> start_tls_state(detail::TlsState& state)
{
    // A failure here or below can leave the state half filled; the destructor of TlsState frees
    // whichever parts were made.
    int rv = gnutls_priority_init(&state.priority, PRIORITY, nullptr);
    if (rv != GNUTLS_E_SUCCESS)
        return make_error(tls_error("TLS priorities", rv));
    rv = gnutls_certificate_allocate_credentials(&state.credentials);
    if (rv != GNUTLS_E_SUCCESS)
        return make_error(tls_error("TLS credentials", rv));
    return {};
}

} // namespace

namespace detail {

// GnuTLS sessions keep a pointer to the credentials rather than a copy, so this state has to
// outlive the sessions started from it.
TlsState::~TlsState()
{
    if (credentials)
        gnutls_certificate_free_credentials(credentials);
    if (priority)
        gnutls_priority_deinit(priority);
}

// Each step runs if the one before it succeeded, and the first failing code is returned. When a
// step after gnutls_init fails, session already holds a handle, which is not freed here.
int start_tls_session(gnutls_session_t& session, unsigned flags, const TlsState& config)
{
    int rv = gnutls_init(&session, flags);
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_priority_set(session, config.priority);
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, config.credentials);
    return rv;
}

} // namespace detail

// Checks the protocol id, builds the credentials, then decides whom to trust. Settings move into
// the shared state last because the trust file's name is still read before that.
Result<ClientConfig> make_client_config(ClientSettings settings)
{
    if (auto checked = check_alpn(settings.alpn); !checked)
        return std::unexpected(checked.error());
    auto state = std::make_shared<detail::ClientConfigState>();
    if (auto started = start_tls_state(*state); !started)
        return std::unexpected(started.error());
    if (settings.insecure) {
        // The callback takes the place of certificate verification, so no trust store is loaded
        // and additional_trust_file is not read in this mode.
        gnutls_certificate_set_verify_function(state->credentials, accept_any_chain);
    } else {
        // Without a readable system store no certificate is trusted: secure
        // connections then fail their handshake, which names the reason.
        int const rv = gnutls_certificate_set_x509_system_trust(state->credentials);
        if (rv < 0)
            TLOG_WARN("platform::quic", "system trust store unavailable: {}", gnutls_strerror(rv));
        if (!settings.additional_trust_file.empty()) {
            // Adds to the system's certificates rather than replacing them. The call returns how
            // many it loaded: a negative value is an error code, and 0 is turned into one, because
            // a file without certificates would otherwise be accepted silently.
            int const added = gnutls_certificate_set_x509_trust_file(state->credentials,
                settings.additional_trust_file.c_str(), GNUTLS_X509_FMT_PEM);
            if (added <= 0)
                return make_error(tls_error("trusting " + settings.additional_trust_file,
                    added == 0 ? GNUTLS_E_NO_CERTIFICATE_FOUND : added));
        }
    }
    state->settings = std::move(settings);
    return ClientConfig { std::move(state) };
}

// Every protocol id is checked before any TLS object is made. The certificate and key go into the
// GnuTLS credentials, while the state itself keeps the protocol ids, timeouts and window.
Result<ServerConfig> make_server_config(ServerSettings settings)
{
    if (settings.alpns.empty())
        return make_error("a server needs at least one application protocol id");
    for (auto const& alpn : settings.alpns) {
        if (auto checked = check_alpn(alpn); !checked)
            return std::unexpected(checked.error());
    }
    auto state = std::make_shared<detail::ServerConfigState>();
    if (auto started = start_tls_state(*state); !started)
        return std::unexpected(started.error());
    // Tests serve a certificate with a foreign key on purpose: clients refuse it.
    gnutls_certificate_set_flags(state->credentials, GNUTLS_CERTIFICATE_SKIP_KEY_CERT_MATCH);
    // A datum is a pointer and a length that own nothing, so settings must stay alive and unmoved
    // until the call that reads both has returned.
    gnutls_datum_t const certificate { reinterpret_cast<unsigned char*>(settings.certificate_pem.data()),
        static_cast<unsigned>(settings.certificate_pem.size()) };
    std::string_view const key_text = settings.private_key_pem.reveal();
    // The datum type has no const form, which is why the cast is needed; the key is input and is
    // not written to.
    gnutls_datum_t const key { reinterpret_cast<unsigned char*>(const_cast<char*>(key_text.data())),
        static_cast<unsigned>(key_text.size()) };
    int const rv = gnutls_certificate_set_x509_key_mem2(state->credentials, &certificate, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
    // Success may return a positive index instead of 0, so the test is for negative values rather
    // than for GNUTLS_E_SUCCESS.
    if (rv < 0)
        return make_error(tls_error("server certificate and key", rv));
    state->alpns = std::move(settings.alpns);
    state->idle_timeout = settings.idle_timeout;
    state->keep_alive = settings.keep_alive;
    state->stream_receive_window = settings.stream_receive_window;
    return ServerConfig { std::move(state) };
}

// Accepts an IP address or a DNS name. One trailing dot is allowed, so "a.example." is checked as
// the labels "a" and "example", while "a..b" fails on its empty middle label and "." on its single
// empty one.
Result<void> check_server_name(std::string_view server_name)
{
    // The rejected text is repeated in the message, so control characters in it are escaped first.
    auto invalid = [&] { return make_error(fmt::format("invalid server name: {}", escape_control_characters(server_name))); };
    if (server_name.empty() || server_name.size() > 253)
        return invalid();
    std::error_code error;
    (void)asio::ip::make_address(std::string(server_name), error);
    // No error means the name parsed as an address. This has to come before the label checks,
    // which would refuse the colons of an IPv6 address.
    if (!error)
        return {};
    std::string_view rest = server_name;
    if (rest.back() == '.')
        rest.remove_suffix(1);
    while (true) {
        size_t const dot = rest.find('.');
        // In the last label dot is npos, and substr then takes everything that remains.
        std::string_view const label = rest.substr(0, dot);
        if (label.empty() || label.size() > 63)
            return invalid();
        for (char const c : label) {
            if (!is_dns_label_char(c))
                return invalid();
        }
        if (dot == std::string_view::npos)
            return {};
        rest.remove_prefix(dot + 1);
    }
}

// Makes a P-256 key, fills in a certificate for it, signs the certificate with that same key and
// exports both as PEM with a SHA-256 fingerprint. Most steps are chained through rv: once one
// fails, the following ones are skipped and the next check reports its code.
Result<SelfSignedCertificate> make_self_signed_certificate(std::vector<std::string> dns_names,
    std::vector<std::string> ip_addresses)
{
    GnutlsHandle<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit> key;
    GnutlsHandle<gnutls_x509_crt_t, gnutls_x509_crt_deinit> certificate;
    int rv = gnutls_x509_privkey_init(&key.handle);
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_privkey_generate(key.handle, GNUTLS_PK_ECDSA,
            GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
    if (rv != GNUTLS_E_SUCCESS)
        return make_error(tls_error("generating a key", rv));
    rv = gnutls_x509_crt_init(&certificate.handle);
    if (rv != GNUTLS_E_SUCCESS)
        return make_error(tls_error("making a certificate", rv));
    gnutls_x509_crt_t const crt = certificate.handle;

    std::array<uint8_t, 16> serial {};
    gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size());
    serial[0] &= 0x7f; // a positive number
    // Keeps the leading byte from being zero: a random 0x80 is cut to 0x00 by the line above and
    // becomes 0x01 here.
    serial[0] |= 0x01;
    time_t const now = std::time(nullptr);
    // With no DNS names, for instance a certificate for addresses alone, a fixed common name is
    // used.
    std::string const common_name = dns_names.empty() ? std::string("tervanix test") : dns_names.front();

    rv = gnutls_x509_crt_set_version(crt, 3);
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_crt_set_serial(crt, serial.data(), serial.size());
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_crt_set_activation_time(crt, now - 3600);
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_crt_set_expiration_time(crt, now + 365 * 24 * 3600);
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, common_name.data(),
            static_cast<unsigned>(common_name.size()));
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_crt_set_key(crt, key.handle);
    // The 0 marks this as not being a certificate authority, and -1 leaves out the path length
    // limit.
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_crt_set_basic_constraints(crt, 0, -1);
    // In TLS 1.3 the server's key signs the handshake and does not encrypt anything, so this one
    // usage is enough.
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE);
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0);
    for (auto const& name : dns_names) {
        if (rv != GNUTLS_E_SUCCESS)
            break;
        // The append flag keeps the names already added; without it each name would replace the
        // one before.
        rv = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, name.data(),
            static_cast<unsigned>(name.size()), GNUTLS_FSAN_APPEND);
    }
    if (rv != GNUTLS_E_SUCCESS)
        return make_error(tls_error("making a certificate", rv));
    for (auto const& text : ip_addresses) {
        std::error_code error;
        auto const address = asio::ip::make_address(text, error);
        if (error)
            return make_error(fmt::format("not an IP address: {}", text));
        if (address.is_v4()) {
            auto const bytes = address.to_v4().to_bytes();
            rv = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, bytes.data(), bytes.size(),
                GNUTLS_FSAN_APPEND);
        } else {
            auto const bytes = address.to_v6().to_bytes();
            rv = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, bytes.data(), bytes.size(),
                GNUTLS_FSAN_APPEND);
        }
        if (rv != GNUTLS_E_SUCCESS)
            return make_error(tls_error("making a certificate", rv));
    }
    // The certificate is its own issuer. Signing comes after all fields are set because the
    // signature covers them.
    rv = gnutls_x509_crt_sign2(crt, crt, key.handle, GNUTLS_DIG_SHA256, 0);
    if (rv != GNUTLS_E_SUCCESS)
        return make_error(tls_error("signing a certificate", rv));

    GnutlsDatum certificate_pem;
    GnutlsDatum key_pem;
    rv = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &certificate_pem.datum);
    if (rv == GNUTLS_E_SUCCESS)
        rv = gnutls_x509_privkey_export2_pkcs8(key.handle, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN,
            &key_pem.datum);
    if (rv != GNUTLS_E_SUCCESS)
        return make_error(tls_error("exporting a certificate", rv));
    std::array<uint8_t, 32> digest {};
    // Holds the room available before the call and the number of bytes written after it.
    size_t digest_size = digest.size();
    rv = gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA256, digest.data(), &digest_size);
    if (rv != GNUTLS_E_SUCCESS)
        return make_error(tls_error("certificate fingerprint", rv));

    SelfSignedCertificate out;
    out.certificate_pem = std::string(certificate_pem.text());
    out.private_key_pem = SecretString(key_pem.text());
    // The exported key is plain text in GnuTLS's buffer. It is wiped after its last use and before
    // the datum's destructor gives the memory back.
    wipe_bytes(key_pem.datum.data, key_pem.datum.size);
    out.sha256_fingerprint = hex_fingerprint(std::span(digest.data(), digest_size));
    return out;
}

} // namespace tervanix::quic
