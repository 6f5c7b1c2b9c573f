#include "install/download.hpp"

namespace korvel_java::install::detail {

korvel_net::download::Checksum to_download_checksum(data::Checksum const& checksum)
{
    if (checksum.algorithm == data::ChecksumAlgorithm::Sha1)
        return korvel_net::download::Checksum::sha1(checksum.hex);
    return korvel_net::download::Checksum::sha256(checksum.hex);
}

} // namespace korvel_java::install::detail
