#pragma once

// The client's test helpers live in tervanix::client::test, the shared test
// support (servers, folders, fixtures) in tervanix::test. Code inside
// tervanix::client names the shared support as test::X; once a header has
// opened tervanix::client::test that name finds the client's namespace first,
// so it also looks into the shared one. This keeps both spellings valid in a
// source that sees both namespaces (a unity batch, a harness header).
namespace tervanix::test {
}

namespace tervanix::client::test {
using namespace tervanix::test;
}
