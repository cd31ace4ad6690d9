#include "media/jpeg_patch.h"

JpegBlockPatcher::JpegBlockPatcher() = default;
JpegBlockPatcher::~JpegBlockPatcher() = default;

bool JpegBlockPatcher::patch(const std::uint8_t *, std::size_t, const QRect &, const Draw &, QByteArray &out)
{
    out.resize(0);
    m_lastError = QStringLiteral("not available");
    return false;
}
