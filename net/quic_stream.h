#pragma once
// The framing's byte streams over the halves of a QUIC stream.

#include "net/byte_stream.h"
#include "platform/quic/quic.h"

#include <memory>

namespace tervanix::net {

std::unique_ptr<ByteStreamReader> byte_stream_reader(quic::RecvStream stream);
std::unique_ptr<ByteStreamWriter> byte_stream_writer(quic::SendStream stream);

} // namespace tervanix::net
