// A pointer directory's reader: an element record resolves the identifier to the receiving side's own
// copy of the record (the one its owning directory's copy files) and files it; a removal record takes
// the name out; a record of another type or an identifier that names nothing is refused with the
// directory unchanged; from another stream the writer answers with the entry filed here; the
// sync-mode record.
#include <support/PointerCases.h>

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qurveltest::directories {
namespace {

using Zel::Testing::raised;
using Zel::Ptr;
using Zel::StreamAdapter;

template <class Case>
class PointerReader : public PointerEnds<Case> {
protected:
  void SetUp() override {
    PointerEnds<Case>::SetUp();
    this->mount();
    // Records the owning directory replicates, which no pointer directory refers to yet.
    r0 = this->owned("r0", 0, false);
    r1 = this->owned("r1", 1, false);
    this->pair.pump();
    ASSERT_NE(this->copyOf("r0"), nullptr);
    ASSERT_NE(this->copyOf("r1"), nullptr);
    reactor = listening<Case>(*this->receiver);
    this->quiet();
  }
  // The deletion mark of the receiving entry of that name.
  bool marked(char const* key) const {
    for (auto at = Case::iter(*this->receiver); at; at.advance()) {
      if (at->name() == Zel::Name(key)) return at->zelMarkedForDeletion();
    }
    ADD_FAILURE() << "no entry " << key;
    return false;
  }
  // A record handed to the receiving adapter's reader with a stream of side b's connection (the path
  // of a record that did not come on the adapter's own connection).
  void readFromStream(Zel::AttributeId id, std::function<void(Ptr<Zel::NboAttrLog::Out> const&)> const& payload) {
    std::vector<std::uint8_t> const bytes = this->peerRecord(id, payload);
    Ptr<Zel::NboAttrLog::In> const input = this->pair.outB->reverseLog();
    input->feed(bytes.data(), bytes.size());
    input->frameBegin();
    this->receiving().handleAttrDeserialization(id, {}, 0, input);
    input->frameEnd();
  }

  Ptr<typename Case::Record> r0;
  Ptr<typename Case::Record> r1;
  Ptr<typename Case::Reactor> reactor;
};
TYPED_TEST_SUITE(PointerReader, PointerCases, DirectoryCaseNames);

// --- the applying path --------------------------------------------------------------------------------

TYPED_TEST(PointerReader, AnElementRecordFilesTheReceiversCopyOfTheRecord) {
  using Case = TypeParam;
  std::uint32_t const writes = this->receiver->writeCount();
  this->referenceSent(this->idOn(*this->r0));
  EXPECT_EQ(this->received(), 1u);
  auto const copy = this->copyOf("r0");
  EXPECT_EQ(Case::find(*this->receiver, "r0"), copy);
  // Filed by reference: the record stays its owning directory's.
  EXPECT_EQ(copy->parentRaw(), this->ownerCopy());
  EXPECT_EQ(this->receiver->writeCount(), writes + 1);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r0"});
  EXPECT_FALSE(this->marked("r0"));
  this->expectNothingBack();

  // The same record again: nobody is told, one lookup to clear the mark.
  std::uint32_t const reads = this->receiver->readCount();
  this->reactor->keys.clear();
  this->referenceSent(this->idOn(*this->r0));
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(this->receiver->writeCount(), writes + 1);
  EXPECT_EQ(this->receiver->readCount(), reads + 1);
  EXPECT_TRUE(this->reactor->keys.empty());
  EXPECT_EQ(Case::members(*this->receiver), 1u);
  this->expectNothingBack();
}

// Another record filed here under the name gives way to the received one, with one notification.
TYPED_TEST(PointerReader, AnElementRecordReplacesAnotherRecordOfItsName) {
  using Case = TypeParam;
  auto const local = Case::file(*this->receiver, "r0", 5);
  this->reactor->keys.clear();
  this->quiet();
  this->referenceSent(this->idOn(*this->r0));
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), this->copyOf("r0"));
  EXPECT_NE(Case::find(*this->receiver, "r0"), local);
  EXPECT_EQ(Case::members(*this->receiver), 1u);
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r0"});
  this->expectNothingBack();
}

TYPED_TEST(PointerReader, ARemovalRecordTakesTheNameOutAndLeavesTheRecordToItsOwner) {
  using Case = TypeParam;
  this->referenceSent(this->idOn(*this->r0));
  this->referenceSent(this->idOn(*this->r1));
  EXPECT_EQ(this->received(), 2u);
  this->reactor->keys.clear();
  this->deleteSent("r0");
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(filedNames<Case>(*this->receiver), std::vector<std::string>{"r1"});
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r0"});
  EXPECT_EQ(this->copyOf("r0")->parentRaw(), this->ownerCopy());
  // An absent name changes nothing and tells nobody.
  std::uint32_t const writes = this->receiver->writeCount();
  this->reactor->keys.clear();
  this->deleteSent("never");
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(this->receiver->writeCount(), writes);
  EXPECT_TRUE(this->reactor->keys.empty());
  this->expectNothingBack();
}

// --- refusals ---------------------------------------------------------------------------------------------

// An identifier of an entity of another type (the owning directory's copy, the pointer directory
// itself) is refused before anything is applied; the stream goes on with the next record.
TYPED_TEST(PointerReader, AnEntityOfAnotherTypeIsRefusedAndTheDirectoryIsUnchanged) {
  using Case = TypeParam;
  this->referenceSent(this->idOn(*this->r1));
  EXPECT_EQ(this->received(), 1u);
  this->reactor->keys.clear();
  for (std::uint64_t const wrong : {this->idOn(*this->owner), std::uint64_t{DirectoryEnds<Case>::mountId}}) {
    SCOPED_TRACE(wrong);
    std::uint32_t const writes = this->receiver->writeCount();
    this->referenceSent(wrong);
    this->referenceSent(this->idOn(*this->r0));
    EXPECT_EQ(raised<Zel::AttrLogEntityException>([&] { this->received(); }), "Entity is the wrong type");
    EXPECT_EQ(filedNames<Case>(*this->receiver), std::vector<std::string>{"r1"});
    EXPECT_EQ(this->receiver->writeCount(), writes);
    EXPECT_TRUE(this->reactor->keys.empty());
    EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
    EXPECT_EQ(this->received(), 1u);
    EXPECT_EQ(Case::find(*this->receiver, "r0"), this->copyOf("r0"));
    Case::del(*this->receiver, "r0");
    this->reactor->keys.clear();
    this->quiet();
  }
}

// An identifier that names nothing on the receiving side is a null record: the mutator's refusal.
TYPED_TEST(PointerReader, AnIdentifierThatNamesNothingIsRefusedAsANullRecord) {
  using Case = TypeParam;
  this->referenceSent(this->idOn(*this->r1));
  EXPECT_EQ(this->received(), 1u);
  this->reactor->keys.clear();
  std::uint32_t const writes = this->receiver->writeCount();
  this->referenceSent(DirectoryEnds<Case>::peerElementId);
  this->referenceSent(0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(raised<Zel::RangeException>([&] { this->received(); }), Case::nullRefusal);
    EXPECT_EQ(filedNames<Case>(*this->receiver), std::vector<std::string>{"r1"});
    EXPECT_EQ(this->receiver->writeCount(), writes);
    EXPECT_TRUE(this->reactor->keys.empty());
    EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
  }
  this->expectNothingBack();
}

TYPED_TEST(PointerReader, ARecordWhileOneIsAppliedIsRefusedAndAReadOnlyProxyTakesOnlyWhatIsAllowed) {
  using Case = TypeParam;
  this->receiving().frameworkFlagIs(StreamAdapter::echoBit, true);
  this->referenceSent(this->idOn(*this->r0));
  EXPECT_EQ(raised<Zel::InternalException>([&] { this->received(); }), "entity reactor is already active");
  EXPECT_TRUE(this->receiving().flagsHave(StreamAdapter::echoBit));
  EXPECT_EQ(Case::members(*this->receiver), 0u);
  this->receiving().frameworkFlagIs(StreamAdapter::echoBit, false);

  this->receiving().frameworkFlagIs(StreamAdapter::readOnlyProxyBit, true);
  this->referenceSent(this->idOn(*this->r0));
  EXPECT_EQ(raised<Zel::InternalException>([&] { this->received(); }),
            "write-update from readonly proxy: " + this->receiver->fullName().stdString() + " peerName: a");
  EXPECT_EQ(Case::members(*this->receiver), 0u);
  this->policy->readOnlyRemoteOk = [](StreamAdapter const&, Zel::AttributeId id) { return id == 258; };
  this->referenceSent(this->idOn(*this->r0));
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(Case::find(*this->receiver, "r0"), this->copyOf("r0"));
  this->receiving().frameworkFlagIs(StreamAdapter::readOnlyProxyBit, false);
}

TYPED_TEST(PointerReader, AMessageChannelHearsOfTheElementRecord) {
  Zel::MsgChannel::Constrainer::ZelEntry channel;
  this->receiving().msgChannelIs(&channel);
  this->referenceSent(this->idOn(*this->r0));
  EXPECT_EQ(this->received(), 1u);
  EXPECT_EQ(channel.mode(), Zel::MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
  EXPECT_EQ(channel.modeCalls(), 1u);
  this->receiving().msgChannelIs(nullptr);
}

// --- from another stream ---------------------------------------------------------------------------------

// Nothing is applied and no mark changes; the writer answers with the entry filed here under the
// record's name or the key: an element record, or a removal when none is filed.
TYPED_TEST(PointerReader, FromAnotherStreamTheWriterAnswersWithTheEntryFiledHere) {
  using Case = TypeParam;
  this->referenceSent(this->idOn(*this->r0));
  EXPECT_EQ(this->received(), 1u);
  this->reactor->keys.clear();
  std::uint64_t const r0 = this->idOn(*this->r0);
  std::uint64_t const r1 = this->idOn(*this->r1);
  this->quiet();
  this->readFromStream(258, [&](auto const& out) { out << r0; });
  EXPECT_EQ(writes(this->tapB, 258), std::vector<std::string>{referenceValue(r0)});
  this->quiet();
  this->readFromStream(258, [&](auto const& out) { out << r1; });
  EXPECT_TRUE(writes(this->tapB, 258).empty());
  EXPECT_EQ(writes(this->tapB, -258), std::vector<std::string>{"str:r1"});
  this->quiet();
  this->readFromStream(-258, [](auto const& out) { out << Zel::String8("r0"); });
  EXPECT_EQ(writes(this->tapB, 258), std::vector<std::string>{referenceValue(r0)});
  // An identifier that names nothing names no entry to answer for.
  this->quiet();
  this->readFromStream(258, [](auto const& out) { out << std::uint64_t{DirectoryEnds<Case>::peerElementId}; });
  EXPECT_TRUE(this->tapB.events.empty());
  EXPECT_EQ(raised<Zel::AttrLogEntityException>([&] {
              this->readFromStream(258, [&](auto const& out) { out << this->idOn(*this->owner); });
            }),
            "Entity is the wrong type");
  EXPECT_EQ(filedNames<Case>(*this->receiver), std::vector<std::string>{"r0"});
  EXPECT_TRUE(this->reactor->keys.empty());
  EXPECT_FALSE(this->marked("r0"));
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::echoBit));
}

// --- the sync-mode record -----------------------------------------------------------------------------------

// While the demultiplexer synchronises, a resynchronising mode marks every entry and any other mode
// then removes the entries not received since; afterwards nothing is replayed.
TYPED_TEST(PointerReader, ASyncModeMarksEveryEntryAndAnotherRemovesWhatWasNotReceivedSince) {
  using Case = TypeParam;
  this->referenceSent(this->idOn(*this->r0));
  this->referenceSent(this->idOn(*this->r1));
  EXPECT_EQ(this->received(), 2u);
  this->reactor->keys.clear();
  auto const mode = [this](StreamAdapter::SyncMode m) {
    this->sent(Zel::NboAttrLog::Demuxer::syncModeRecordId, [m](auto const& out) { out << static_cast<unsigned>(m); });
    EXPECT_EQ(this->received(), 1u);
  };
  Zel::MsgChannel::Constrainer::ZelEntry channel;
  this->receiving().msgChannelIs(&channel);
  this->pair.b->stateIs(Zel::NboAttrLog::Demuxer::State::resynchronising);
  mode(StreamAdapter::SyncMode::resyncing);
  EXPECT_EQ(this->receiving().syncMode(), StreamAdapter::SyncMode::resyncing);
  EXPECT_EQ(channel.mode(), Zel::MsgChannel::Constrainer::ZelEntry::syncModeReceivedMode);
  EXPECT_TRUE(this->marked("r0"));
  EXPECT_TRUE(this->marked("r1"));
  EXPECT_FALSE(this->receiving().flagsHave(StreamAdapter::syncModeBit | StreamAdapter::echoBit));

  this->referenceSent(this->idOn(*this->r1));
  EXPECT_EQ(this->received(), 1u);
  EXPECT_FALSE(this->marked("r1"));
  mode(StreamAdapter::SyncMode::initial);
  EXPECT_EQ(filedNames<Case>(*this->receiver), std::vector<std::string>{"r1"});
  EXPECT_EQ(this->reactor->keys, std::vector<std::string>{"r0"});
  this->expectNothingBack();

  this->pair.b->stateIs(Zel::NboAttrLog::Demuxer::State::synchronised);
  mode(StreamAdapter::SyncMode::resyncing);
  EXPECT_FALSE(this->marked("r1"));
  this->receiving().msgChannelIs(nullptr);
}

} // namespace
} // namespace qurveltest::directories
