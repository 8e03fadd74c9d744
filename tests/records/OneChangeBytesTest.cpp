// The bytes of one change of a mounted record, as docs/attribute-log.md shows them: a short frame
// that carries only what its shape leaves open.
#include <HwQurvel.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OneChange, IsOneFrameOfSevenBytes) {
  Zel::Testing::CapturedOut captured;
  Zel::Ptr<Zel::NboAttrLog::Demuxer> const demuxer(new Zel::NboAttrLog::Demuxer(captured.out, 0));
  Zel::Ptr<Hardware::Qurvel::QurvelStatus> const status(
      new Hardware::Qurvel::QurvelStatus("lane1", Hardware::Phy::clause45, nullptr, nullptr, 1));
  demuxer->mountIs(Zel::Ptr<Zel::Entity>(status));
  demuxer->flush();
  captured.bytes.clear();
  status->rxAlarmIs(0x0102);
  demuxer->flush();
  // Head (token 1, shape 3: two payload bytes), entity 3, attribute 388 zigzag-coded, the U16, token 3.
  EXPECT_EQ(captured.bytes, (std::vector<std::uint8_t>{0x43, 0x03, 0x88, 0x06, 0x01, 0x02, 0x03}));
}

} // namespace
