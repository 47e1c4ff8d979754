// The handle on the sibling command-line client: the Client record, the
// search for its binary and flavour, its environment lookups, the server
// environment it talks to (EnvironmentIdentity), and the narrow interfaces
// through which commands use it. Requests are declared here and built in
// request.cpp (single, upload, download) and batch.cpp (batches).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bridge/clifetch/process.h"

namespace tv::clifetch {

// Flavour of the client binary: "tarnctl", "tarnctl-lite" or "custom".
using CLIKind = std::string;

using HeaderMap = std::map<std::string, std::string>;

// The server environment the client talks to; any field may be empty.
struct EnvironmentIdentity {
  std::string Profile;
  std::string BaseURL;  // never ends in "/"
  std::string Domain;
};

// Request metadata handed to every child as TARNWERK_REQUEST_* variables.
struct RequestMetadata {
  std::string Client;
  std::string ClientVersion;
  std::string Command;
  bool Enabled = false;
};

// One request of a batch.
struct BatchRequest {
  std::string Method;
  std::string Path;
  std::string Body;        // empty: no body
  HeaderMap Headers;
  std::string OutputPath;  // non-empty: the response body goes into this file
};

// One outcome of a batch.
struct BatchResult {
  std::string Body;
  bool Skipped = false;
  Error Err;
};

// ---- narrow views of the client --------------------------------------------------

// Single requests: the response body or an error.
class Doer {
 public:
  virtual ~Doer() = default;
  virtual Result<std::string> Do(const std::string& method, const std::string& path,
                                 const std::string& body) const = 0;
};

// Batches: one result per request, in request order, or an error for the whole.
class BatchDoer {
 public:
  virtual ~BatchDoer() = default;
  virtual Result<std::vector<BatchResult>> DoBatch(const std::vector<BatchRequest>& requests,
                                                   bool stopOnError) const = 0;
};

// The server environment behind a client.
class IdentityProvider {
 public:
  virtual ~IdentityProvider() = default;
  virtual ::tv::clifetch::EnvironmentIdentity EnvironmentIdentity() const = 0;
};

// Downloads: the response body goes into a file.
class Downloader {
 public:
  virtual ~Downloader() = default;
  virtual Error DoDownload(const std::string& method, const std::string& path, const std::string& body,
                           const std::string& outputPath) const = 0;
};

// Multipart uploads: files maps form field names to local paths, fields to texts.
class Uploader {
 public:
  virtual ~Uploader() = default;
  virtual Result<std::string> DoMultipartWithHeaders(const std::string& method, const std::string& path,
                                                     const std::map<std::string, std::string>& files,
                                                     const std::map<std::string, std::string>& fields,
                                                     const HeaderMap& headers) const = 0;
};

// Single requests plus the environment (the live commands need both).
class IdentityDoer : public virtual Doer, public IdentityProvider {};

// Single requests, the environment and uploads (the import of a package).
class UploadDoer : public IdentityDoer, public Uploader {};

// Single requests plus downloads (screenshot needs both).
class DownloadDoer : public virtual Doer, public Downloader {};

// ---- the client --------------------------------------------------------------------

class Client;
using Option = std::function<void(Client&)>;

class Client final : public UploadDoer, public DownloadDoer, public BatchDoer {
 public:
  Client() = default;

  const std::string& BinPath() const { return binPath_; }
  CLIKind Kind() const { return kind_.empty() ? CLIKind("custom") : kind_; }
  const RequestMetadata& requestMetadata() const { return requestMetadata_; }

  ::tv::clifetch::EnvironmentIdentity EnvironmentIdentity() const override;

  // The value the client sees for an environment variable: its own extra
  // entries first (the last one of that name), else the process environment.
  std::string effectiveEnv(std::string_view name) const;

  // Single requests; the method and path go to the child unchanged.
  Result<std::string> Do(const std::string& method, const std::string& path,
                         const std::string& body) const override;
  Result<std::string> DoContext(const Context& ctx, const std::string& method, const std::string& path,
                                const std::string& body) const;
  Result<std::string> DoWithHeaders(const std::string& method, const std::string& path,
                                    const std::string& body, const HeaderMap& headers) const;
  Result<std::string> DoWithHeadersContext(const Context& ctx, const std::string& method,
                                           const std::string& path, const std::string& body,
                                           const HeaderMap& headers) const;

  // Multipart upload: files maps form field names to local paths, fields to texts.
  Result<std::string> DoMultipart(const std::string& method, const std::string& path,
                                  const std::map<std::string, std::string>& files,
                                  const std::map<std::string, std::string>& fields) const;
  Result<std::string> DoMultipartWithHeaders(const std::string& method, const std::string& path,
                                             const std::map<std::string, std::string>& files,
                                             const std::map<std::string, std::string>& fields,
                                             const HeaderMap& headers) const override;

  // Download: the child writes the response body into outputPath.
  Error DoDownload(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& outputPath) const override;
  Error DoDownloadWithHeaders(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& outputPath, const HeaderMap& headers) const;

  Result<std::vector<BatchResult>> DoBatch(const std::vector<BatchRequest>& requests,
                                           bool stopOnError) const override;
  // DoBatch with its answers held to `maxHeld` bytes together instead of
  // kMaxBatchHeldBytes (batch.h).
  Result<std::vector<BatchResult>> DoBatchWithin(const std::vector<BatchRequest>& requests, bool stopOnError,
                                                 size_t maxHeld) const;

  // The child's environment for a request (parent environment, then the
  // bridge's own entries; each name once).
  std::vector<std::string> childEnv() const;
  // The header arguments for a request with these per-call headers.
  std::vector<std::string> headerArgs(const HeaderMap& perCall) const;
  // Client headers merged with per-call ones, empty names and values left out.
  HeaderMap mergedHeaders(const HeaderMap& perCall) const;

 private:
  friend Result<Client> New(const std::vector<Option>& options);
  friend Option WithRequestMetadataVersion(std::string client, std::string version, std::string command);
  friend Option WithExtraEnv(std::vector<std::string> entries);
  friend Option WithHeaders(HeaderMap headers);
  friend Option WithInitError(Error err);

  // Runs one child with the request environment; the common part of every
  // request. Its standard output goes to `takeStdout` (none: discarded).
  ProcessResult run(const Context& ctx, std::vector<std::string> args, const std::string* body,
                    std::function<bool(std::string_view)> takeStdout) const;
  // The answer of a request, read up to `maxAnswer` bytes; past that the
  // request fails with "answer larger than <N> MiB, not read" and `over`
  // (when given) is set. A refusal in the answer is the caller's to find.
  // `operation` labels the failures ("fetch", "fetch upload").
  Result<std::string> answerOf(std::string_view operation, const Context& ctx, const std::string& method,
                               const std::string& path, std::vector<std::string> args, const std::string* body,
                               size_t maxAnswer, bool* over) const;
  // The answer of a single request, as answerOf.
  Result<std::string> fetchAnswer(const Context& ctx, const std::string& method, const std::string& path,
                                  const std::string& body, const HeaderMap& headers, size_t maxAnswer,
                                  bool* over) const;

  std::string binPath_;
  CLIKind kind_;
  Error initErr_;
  std::vector<std::string> extraEnv_;
  HeaderMap headers_;
  RequestMetadata requestMetadata_;
};

// Finds the client binary, builds the client and applies the options in order.
Result<Client> New(const std::vector<Option>& options = {});

// Request metadata with a version / without one (surrounding blanks trimmed).
Option WithRequestMetadataVersion(std::string client, std::string version, std::string command);
Option WithRequestMetadata(std::string client, std::string command);
// Construction options for the client's remaining fields (the tool itself
// sets only request metadata).
Option WithExtraEnv(std::vector<std::string> entries);
Option WithHeaders(HeaderMap headers);
Option WithInitError(Error err);

// The binary search: TARNCTL_PATH, then "tarnctl" and "tarnctl-lite" on
// PATH, then beside the running executable.
Result<std::string> resolveBin();

// Flavour from a binary path ("tarnctl-darwin-arm64" and "TARNCTL.EXE" are
// "tarnctl"; anything unrecognised is "custom").
CLIKind cliKindFromPath(std::string_view path);

// The executable search of PATH for a name (a name holding "/" is checked
// as is). Empty when nothing is found.
std::string lookPath(const std::string& name);

// Names of the running platform as the launcher step wants them.
std::string_view runtimeGOOS();
std::string_view runtimeGOARCH();

}  // namespace tv::clifetch
