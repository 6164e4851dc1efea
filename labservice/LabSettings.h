#pragma once
// Settings of "kivo-labd serve": deployment defaults, then a settings file (--config), then flags.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace labd {

struct LabSettings
{
    std::filesystem::path dataDir;
    std::filesystem::path dealerDir;
    std::string listenHost = "127.0.0.1";
    int listenPort = 0;
    std::filesystem::path portFile;
    std::filesystem::path tlsCert;
    std::filesystem::path tlsKey;
    bool plainHttp = false;
    std::string publicHost;                 // host name in the URLs handed out; the listen host when empty
    std::vector<std::string> hosts{"self"}; // getServiceHosts, "self" = this server
    std::vector<std::string> lisServers{"self"}; // getLIS
    std::string vendorId;                        // empty: any vendor id is accepted
    std::string zipPassword;                     // empty: the vendor id
    // Deployment default of the storage servers' basic authentication (user and password are the same
    // six-letter word unless a deployment sets them).
    std::string lisUser = "upload";
    std::string lisPassword = "upload";
    std::string lisId = "LIS1";
    int heartbeatInterval = 5;
    int resumeHours = 168; // a failed order can be resumed for this long after its failureOrder
    std::string minVersion; // isValidVersion refuses versions below it; empty: all valid
    int64_t maxUploadBytes = int64_t(4) << 30;
    int64_t maxRequestBytes = int64_t(16) << 20;
    int64_t maxXmlBytes = int64_t(4) << 20;
    std::filesystem::path faultsFile;
    bool adminEnabled = true;
    bool recordSecrets = false; // keep card numbers and CSC unmasked (test rigs only)
};

// Applies "--name value", "--name=value" and the switches; "--config FILE" is read where it stands.
// Returns false with a message on unknown or malformed options.
bool ParseServeArguments(const std::vector<std::string> &args, LabSettings &settings, std::string &error);

std::string ServeUsage();

} // namespace labd
