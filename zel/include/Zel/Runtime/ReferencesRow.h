// A collection of references: records that something else owns, each filed by a counted reference
// under the record's own name, in a Zel::HashMap of entries (ReferenceEntry) that hold the reference
// and the map's chain link; the attribute of a pointer directory. Filing a record neither copies it
// nor changes its parent: the entry only keeps it alive.
//
//   RecordReferences<&R::x_, id, dirtyBit, &R::xIs, &R::xDel, &R::ZelNboAttrLogSa::onX,
//                    &R::ZelNboAttrLogSa::zelHandleXSerializeColl, &R::NotifieeConst::onX, isDefault>
//
// The record's generated members call in here: x(name) (referenceFound), xIs(record)
// (referencesIs) and newX(record); xDel(name), xDel(iterator), xDelAll() and xNotify(name) go through
// KeyedRows.h (keyedDel, keyedDelAt, keyedDelAll, keyedNotify) to the row's entryRemoved; the
// adapter's writer onX(name) (referenceChanged) and zelHandleXSerializeSing (referenceWrite). What a
// keyed row shares with the owning collection (the walk, the dirty keys, the markers' walk, the
// reflection by key and the iterators) is KeyedRows.h's.
//
// An entry travels as an element record that carries the referenced record's identifier on the same
// output, which the receiving side resolves to its own copy of the record; a removal travels as the
// name. The resync mark of an entry is the entry's own marked-for-deletion flag, so that a record
// filed in several directories is marked in each apart.
#pragma once

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/HashMap.h>
#include <Zel/Runtime/KeyedRows.h>
#include <Zel/Runtime/Registration.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/WireKind.h>
#include <Zel/Runtime/WriterGate.h>

#include <string>
#include <string_view>
#include <utility>

namespace Zel::Runtime {

// One entry of a collection of references: a counted reference to the record, never null while the
// entry is filed, and the link to the next entry of its bucket. It stores no key: its key is the
// record's name, read through the record. Going, it drops the link first, then the record.
template <class Record, class Self>
class ReferenceEntry : public PtrInterface {
public:
  explicit ReferenceEntry(Ptr<Record> record) : record_(std::move(record)) {}

  Record* record() const { return record_.ptr(); }
  void recordIs(Ptr<Record> record) { record_ = std::move(record); }
  Name name() const { return record_->name(); }
  std::string_view nameText() const { return record_->nameText(); }
  std::uint32_t nameHash() const { return record_->nameHash(); }

private:
  Ptr<Record> record_;

public:
  Ptr<Self> zelMapLink;
};

// x(name): the record filed under the name, or null; one read of the holder.
template <class Record, class Map>
auto referenceFound(Record const& holder, Map const& references, Name const& key) {
  holder.readCountInc();
  auto* const entry = references.find(key);
  using Element = std::remove_pointer_t<decltype(entry->record())>;
  return entry ? Ptr<Element>(entry->record()) : Ptr<Element>();
}

template <class A, class Record>
Ptr<typename A::Element> referenceRemoved(Record& record, typename A::Entry& entry, Name const& name);
template <class A, class Adapter>
bool referenceInsertSent(Adapter& adapter, Name const& key, Ptr<typename A::Element> const& record,
                         NboAttrLog::Out& out);
template <class A, class Adapter>
void referenceReceived(Adapter& adapter, NboAttrLog::In& input, bool own);

template <auto member, AttributeId attrId, unsigned bit, auto mutatorFn, auto deleterFn, auto writerFn, auto walkFn,
          auto reactorFn, bool isDefault>
struct RecordReferences
    : KeyedRow<RecordReferences<member, attrId, bit, mutatorFn, deleterFn, writerFn, walkFn, reactorFn, isDefault>,
               member, attrId, bit, mutatorFn, deleterFn, writerFn, walkFn, reactorFn> {
  using Row = KeyedRow<RecordReferences, member, attrId, bit, mutatorFn, deleterFn, writerFn, walkFn, reactorFn>;
  using typename Row::Adapter;
  using typename Row::Owner;
  using typename Row::Map;
  using Entry = std::remove_pointer_t<decltype(std::declval<Map const&>().find(Name()))>;
  using Element = std::remove_pointer_t<decltype(std::declval<Entry const&>().record())>;
  using Row::id;
  using Row::map;
  using Row::mutator;
  static constexpr char const* keyName = "name";
  // The type's default collection has introspection flags 35, any other 34.
  static constexpr unsigned int introspection = isDefault ? 35 : 34;

  static Ptr<Element> found(Owner& record, Name const& key) { return referenceFound(record, map(record), key); }
  static Element* heldBy(Entry& entry) { return entry.record(); }
  static PtrInterface* recordOf(Entry& entry) { return entry.record(); }
  static Ptr<Element> entryRemoved(Owner& record, Entry& entry, Name const& name) {
    return referenceRemoved<RecordReferences>(record, entry, name);
  }

  // An element record (the record's identifier) and a removal record (the negated identifier, the
  // name).
  template <class>
  static constexpr std::array<Decoder, 2> decoders() {
    return {{{id, &decodeElement}, {-id, &Row::decodeRemoval}}};
  }
  static void decodeElement(StreamAdapter& adapter, NboAttrLog::In& input, bool own, unsigned int,
                            WrappedValue const&, void const*) {
    referenceReceived<RecordReferences>(static_cast<Adapter&>(adapter), input, own);
  }

  // An adapter's instantiation writes nothing of the collection: it reaches an output through the
  // flow-out step. No record wraps an element record.

  template <class A>
  static bool insertSent(A& adapter, Name const& key, Ptr<Element> const& record, NboAttrLog::Out& out) {
    return referenceInsertSent<RecordReferences>(adapter, key, record, out);
  }
  // A reference the adapter's reader applies goes nowhere: the record has its own adapters.
  template <class A>
  static void receivedElement(A&, Element&) {}
  template <class A>
  static void resyncMarked(A&, Entry& entry) {
    entry.zelMarkedForDeletionIs(true);
  }
  template <class A>
  static bool receivedAgain(A&, Entry& entry) {
    return !entry.zelMarkedForDeletion();
  }

  // Reflection's set: the record of the value handle filed under its own name.
  template <class Handle>
  static Ptr<GenericIf> reflectedSet(Handle&, Owner& holder, Ptr<GenericIf> const& value, char const*) {
    Element* const record =
        value ? static_cast<Element*>(const_cast<void*>(value->voidPtrIs(Ptr<ZelType const>(Element::_fwkType()))))
              : nullptr;
    (holder.*mutator)(Ptr<Element>(record));
    return Ptr<GenericIf>();
  }

  // Destroying the directory drops every entry without a notification.
  template <class Record>
  static void removed(Record&) noexcept {}

  static void registered(Registration& registration, char const* name) {
    registration.references(name, &Element::_fwkType, id, keyName, introspection, isDefault);
  }
};

// --- the record's members -----------------------------------------------------------------------

// The refusal of a null record: "null _x parameter to mutator for <holder>::x not allowed", with a
// closing quote of its own.
[[noreturn]] void nullReferenceRefused(char const* holder, char const* name);

// newX(record): a new entry for the record, filed under the record's name, which the caller found
// free. Nothing is notified and nothing of the record changes.
template <class A, class Record>
Ptr<typename A::Entry> referencesNew(Record& record, Ptr<typename A::Element> const& filed) {
  Ptr<typename A::Entry> entry(new typename A::Entry(filed));
  A::map(record).newMember(entry.ptr());
  return entry;
}

// xIs(record): files the record under its own name, in a new entry or in place of another record of
// that name (which loses the entry's reference before any reactor runs); the same record again
// changes nothing.
template <class A, class Record>
void referencesIs(Record& record, Ptr<typename A::Element> const& filed, char const* name) {
  if (!filed) nullReferenceRefused(Record::zelFullName, name);
  Name const key = filed->name();
  if (typename A::Entry* const entry = A::map(record).find(key)) {
    if (entry->record() == filed.ptr()) return;
    entry->recordIs(filed);
  } else {
    referencesNew<A>(record, filed);
  }
  record.writeCountInc();
  keyedNotify<A>(record, key);
}

// The removal of a filed entry under its name: out of the map, the holder's write, the notification
// (the record stays alive through the entry held here), and the record back to the caller. An entry
// no longer filed (an iterator's, removed through it before) is no change: null.
template <class A, class Record>
Ptr<typename A::Element> referenceRemoved(Record& record, typename A::Entry& entry, Name const& name) {
  Ptr<typename A::Entry> const held(&entry);
  if (!A::map(record).deleteMember(&entry)) return Ptr<typename A::Element>();
  record.writeCountInc();
  keyedNotify<A>(record, name);
  return Ptr<typename A::Element>(held->record());
}

// --- the adapter's members ----------------------------------------------------------------------

// The element record of a filed record: its identifier on the output, taken before anything of the
// record is written, so that an identifier the output cannot give yet leaves the key dirty with
// nothing written, and a stopping walk stays on it. A record the peer does not know goes with its
// creation record, which the output retries itself: refused, it leaves the record without an
// identifier there, as one the output cannot give yet. True when a record went out.
template <class A, class Adapter>
bool referenceInsertSent(Adapter& adapter, Name const& key, Ptr<typename A::Element> const& record,
                         NboAttrLog::Out& out) {
  Ptr<NboAttrLog::Out> const held(&out);
  auto const referenceIdOf = [&] {
    try {
      return WireKind<Ptr<typename A::Element>>::idOn(held, record, false);
    } catch (AttrLogRecordException const&) {
      throwEntityIdUnavailableException("attribute log: the creation record of " + record->fullName().stdString() +
                                        " did not go out");
    }
  };
  try {
    retriedOnRefusal([&] {
      unsigned long long const referenceId = referenceIdOf();
      out.recordWrite(NboAttrLog::MsgHeader{adapter.entityId().value(), A::id, 1, 0, 0, 0},
                      [&] { held << referenceId; });
    });
  } catch (AttrLogRecordException const&) {
    // An output that keeps refusing the record: the next pass writes it.
    keyLeftForNextPass<A>(adapter, key);
    return false;
  } catch (EntityIdUnavailableException const&) {
    keyLeftForNextPass<A>(adapter, key);
    return false;
  }
  return true;
}

// zelHandleXSerializeSing: the element writer, for one key and its record (null: gone).
template <class A, class Adapter>
void referenceWrite(Adapter& adapter, Name const& key, Ptr<typename A::Element> const& record) {
  keyedElementSent<A>(adapter, key, record);
}

// onX(name), the adapter's reactor of the collection: the key's record as the collection holds it
// now, one read of the holder.
template <class A, class Adapter>
void referenceChanged(Adapter& adapter, Name const& key) {
  Ptr<typename A::Owner> const holder(adapter.recordRaw());
  if (!holder) return;  // a weakly held holder that is gone has nothing to tell
  keyedElementSent<A>(adapter, key, A::found(*holder, key));
}

// --- the reader ---------------------------------------------------------------------------------

// An element record. The referenced record is resolved and type-tested first. From the adapter's
// own connection it is filed (an identifier that resolves to nothing is refused as a null record),
// and the entry now under its name loses its resync mark; from another stream the writer answers
// with the entry filed here under the record's name. An identifier that resolves to nothing on
// another stream names nothing to answer for: nothing happens.
template <class A, class Adapter>
void referenceReceived(Adapter& adapter, NboAttrLog::In& input, bool own) {
  Ptr<typename A::Element> const record = receivedValue<Ptr<typename A::Element>>(input, adapter);
  if (adapter.msgChannel()) adapter.msgChannel()->modeIs(MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
  if (!own) {
    if (record) (adapter.*A::keyedWriter)(record->name());
    return;
  }
  Ptr<typename A::Owner> const holder(adapter.recordRaw());
  if (!holder) return;
  (holder.ptr()->*A::mutator)(record);
  Name const key = record->name();
  holder->readCountInc();
  if (typename A::Entry* const entry = A::map(*holder).find(key)) entry->zelMarkedForDeletionIs(false);
}

} // namespace Zel::Runtime
