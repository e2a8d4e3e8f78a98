#pragma once
// The content storage dev server of tools/devserver for tests (127.0.0.1, a free port), and the
// storage signature its clients send. For suites that link halvorn_devserver.
//
//   auto server = testsupport::startDevServer({.root = dir.path.string(), .signedReads = false});
//   fetch(server->baseUrl() + "/a.txt");
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DevServer.h"

namespace testsupport {

// A started dev server serving `options` (a failure of the test when it cannot start); it stops
// when destroyed.
inline std::unique_ptr<devserver::Server> startDevServer(const devserver::Options& options) {
  auto server = std::make_unique<devserver::Server>(options);
  EXPECT_TRUE(server->start()) << "the loopback storage server did not start";
  return server;
}

// The "authorization" value that signs (method, path, host) with id and key, computed here from the
// server's own primitives, valid from 1970 to 2030.
inline std::string storageSignature(const std::string& method, const std::string& path, const std::string& host,
                                    const std::string& id, const std::string& key) {
  const std::string keyTime = "0;1893427200";
  const std::string signKey = devserver::hmacSha1Hex(keyTime, key);
  const std::string httpString = method + "\n" + path + "\n\nhost=" + host + "\n";
  const std::string toSign = "sha1\n" + keyTime + "\n" + devserver::sha1Hex(httpString) + "\n";
  return "q-sign-algorithm=sha1&q-ak=" + id + "&q-sign-time=" + keyTime + "&q-key-time=" + keyTime +
         "&q-header-list=host&q-url-param-list=&q-signature=" + devserver::hmacSha1Hex(toSign, signKey);
}

}  // namespace testsupport
