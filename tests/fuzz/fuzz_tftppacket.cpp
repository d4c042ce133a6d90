#include "FuzzCheck.h"
#include "pipeline/uTftpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<TTftpPacket> packet = ReadTftpPacket(FuzzBytes(data, size));
    FUZZ_CHECK(packet.has_value() == (size >= 4));
    if (!packet)
        return 0;
    FUZZ_CHECK(packet->Opcode == (data[0] << 8 | data[1]));
    FUZZ_CHECK(packet->Number == (data[2] << 8 | data[3]));
    FUZZ_CHECK((packet->Opcode == 5) != packet->ErrorText.isEmpty());
    return 0;
}
