// A collection: records of another type (the elements) made from their constructor arguments and
// held by their names, in a Zel::HashMap chained through each element's link field; the attribute of
// an owning directory.
//
//   RecordCollection<&R::x_, id, dirtyBit, &R::xIs, &R::xDel, &R::ZelNboAttrLogSa::onX,
//                    &R::ZelNboAttrLogSa::zelHandleXSerializeColl, &R::NotifieeConst::onX>
//
// The record's generated members call in here: x(name) (collectionFound), xIs(args...)
// (collectionIs) and newX(args...); xDel(name), xDel(iterator), xDelAll() and xNotify(name) go
// through KeyedRows.h (keyedDel, keyedDelAt, keyedDelAll, keyedNotify) to the row's entryRemoved; the
// adapter's writer onX(name) (elementChanged), zelHandleXSerializeSing (elementWrite),
// zelHandleXSerializeColl (collectionWalk, KeyedRows.h), xNboAttrLogAdapterIs and
// xNboAttrLogAdapterDel. The row's hooks serve the reader (an element's insert and delete records),
// the flow-out pass, the transaction markers (a receiving collection keeps at the end marker only
// the elements sent since the begin marker), the remount, reflection by key and iteration, the
// type object's childAttrLogIs, the destructor and the registration.
//
// An element travels as its holder's insert record, which carries the element's creation arguments
// and the identifier of the element's own adapter on the same output (ElementAdapter.h), or as a
// delete record of its name.
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/HashMap.h>
#include <Zel/Runtime/CreationRecord.h>
#include <Zel/Runtime/ElementAdapter.h>
#include <Zel/Runtime/FlowOutState.h>
#include <Zel/Runtime/KeyedRows.h>
#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/Registration.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/WireKind.h>
#include <Zel/Runtime/WriterGate.h>
#include <Zel/Text.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Zel::Runtime {

template <class A, class Adapter>
void elementInsertReceived(Adapter& adapter, NboAttrLog::In& input, bool own, WrappedValue const& wrapped);
template <class A, class Adapter>
bool elementInsertSent(Adapter& adapter, Name const& key, Ptr<typename A::Element> const& element);
template <class A, class Adapter>
void collectionRemounted(Adapter& adapter);
template <class A, class Handle>
Ptr<GenericIf> collectionReflectedSet(Handle& handle, typename A::Owner& holder, Ptr<GenericIf> const& value,
                                      char const* name);
template <class A, class Record>
Ptr<typename A::Element> collectionFound(Record& record, Name const& key);
template <class A, class Record>
Ptr<typename A::Element> elementRemoved(Record& record, typename A::Element& element, Name const& name);

template <auto member, AttributeId attrId, unsigned bit, auto mutatorFn, auto deleterFn, auto writerFn, auto walkFn,
          auto reactorFn>
struct RecordCollection : KeyedRow<RecordCollection<member, attrId, bit, mutatorFn, deleterFn, writerFn, walkFn, reactorFn>,
                                    member, attrId, bit, mutatorFn, deleterFn, writerFn, walkFn, reactorFn> {
  using Row = KeyedRow<RecordCollection, member, attrId, bit, mutatorFn, deleterFn, writerFn, walkFn, reactorFn>;
  using typename Row::Adapter;
  using typename Row::Owner;
  using typename Row::Map;
  using Element = std::remove_pointer_t<decltype(std::declval<Map const&>().find(Name()))>;
  using Row::id;
  using Row::walk;
  using Row::map;
  // A lookup of the element of a key, as the holder's xs(name) makes it (a read counts).
  static Ptr<Element> found(Owner& record, Name const& key) { return collectionFound<RecordCollection>(record, key); }
  // The record an entry of the map stands for: the element itself.
  static Element* heldBy(Element& element) { return &element; }
  static PtrInterface* recordOf(Element& element) { return &element; }
  static Ptr<Element> entryRemoved(Owner& record, Element& element, Name const& name) {
    return elementRemoved<RecordCollection>(record, element, name);
  }

  // An element's insert record and delete record (the negated identifier).
  template <class>
  static constexpr std::array<Decoder, 2> decoders() {
    return {{{id, &decodeInsert}, {-id, &Row::decodeRemoval}}};
  }
  static void decodeInsert(StreamAdapter& adapter, NboAttrLog::In& input, bool own, unsigned int,
                           WrappedValue const& wrapped, void const*) {
    elementInsertReceived<RecordCollection>(static_cast<Adapter&>(adapter), input, own, wrapped);
  }

  // The elements travel as records of their own: a wrapped record may carry an insert or a delete
  // record.
  static constexpr bool wraps(AttributeId wrapped) { return wrapped == id || wrapped == -id; }

  template <class A>
  static void instantiated(A& adapter) {
    (adapter.*walk)();
  }
  template <class A>
  static void remounted(A& adapter) {
    collectionRemounted<RecordCollection>(adapter);
  }
  // The destructor's first step: every element leaves through its removal, so reactors still
  // registered hear of each. Nothing escapes a destructor.
  template <class Record>
  static void removed(Record& record) noexcept {
    try {
      keyedDelAll<RecordCollection>(record);
    } catch (...) {
    }
  }

  template <class Record>
  static bool childAttrLogFor(Name const& attr, char const* name, Ptr<PtrInterface> const& child,
                              Ptr<NboAttrLog::Out> const& out);

  // The collection names the arguments its elements are made from.
  static void registered(Registration& registration, char const* name) {
    static constexpr auto names = creationNames<Element>();
    auto const arguments = []<class... A, std::size_t... I>(RowList<A...>, std::index_sequence<I...>) {
      return std::array<Registration::Argument, sizeof...(A)>{{{names[I], WireKind<typename A::Type>::typeName()}...}};
    }(CreationRows<Element>{}, std::make_index_sequence<CreationRows<Element>::size>());
    registration.collection(name, &Element::_fwkType, id, names[0], arguments);
  }

  // The insert record, through the element's own adapter; a received element's adapter is bound to
  // the sender's instead.
  template <class A>
  static bool insertSent(A& adapter, Name const& key, Ptr<Element> const& element, NboAttrLog::Out&) {
    return elementInsertSent<RecordCollection>(adapter, key, element);
  }
  template <class A>
  static void receivedElement(A& adapter, Element& element) {
    heldAdapterBound(adapter, element);
  }
  // The resync mark is the element's adapter's on this output: no adapter, no element received.
  template <class A>
  static void resyncMarked(A& adapter, Element& element) {
    heldResyncMarked(adapter, element);
  }
  template <class A>
  static bool receivedAgain(A& adapter, Element& element) {
    return heldReceivedAgain(adapter, element);
  }
  static constexpr char const* keyName = creationNames<Element>()[0];
  template <class Handle>
  static Ptr<GenericIf> reflectedSet(Handle& handle, Owner& holder, Ptr<GenericIf> const& value, char const* name) {
    return collectionReflectedSet<RecordCollection>(handle, holder, value, name);
  }
};

// --- the record's members -----------------------------------------------------------------------

// x(name): the element of that name, or null; one read of the holder.
template <class A, class Record>
Ptr<typename A::Element> collectionFound(Record& record, Name const& key) {
  record.readCountInc();
  return Ptr<typename A::Element>(A::map(record).find(key));
}

// An element of no holder's filed under its own name with the holder as its parent; the caller found
// the name absent.
template <class A, class Record>
void elementFiledHere(Record& record, typename A::Element& element) {
  element.parentAttrIdIs(A::id);
  A::map(record).newMember(&element);
  element.parentIs(Ptr<Entity>(&record));
}

// newX(args...): a new element, filed under its own name with the holder as its parent. The name is
// not looked up first: the caller found it absent.
template <class A, class Record, class... Args>
Ptr<typename A::Element> collectionNew(Record& record, Args const&... args) {
  Ptr<typename A::Element> element(new typename A::Element(args...));
  elementFiledHere<A>(record, *element);
  return element;
}

// The text of one creation argument in a refusal's message.
template <class T>
String8 creationArgumentText(T const& value) {
  if constexpr (requires { typename T::element_type; }) {
    return valueToStrepOfRawPtr(static_cast<PtrInterface const*>(value.ptr()), typeid(typename T::element_type));
  } else {
    return valueToStrep(value);
  }
}

// Whether an element's current argument equals a given one: references by identity, values by
// their type's own comparison (current on the left).
template <class T>
bool creationArgumentEqual(T const& current, T const& given) {
  if constexpr (requires { typename T::element_type; }) {
    return current.ptr() == given.ptr();
  } else if constexpr (requires { current != given; }) {
    return !(current != given);
  } else {
    return current == given;
  }
}

// The refusal of a name in use by an element of other arguments: the first that differs, in the
// order of the arguments, is named with the given value and the current one.
[[noreturn]] void elementReinstantiationRefused(Name const& name, char const* argument, String8 const& given,
                                                String8 const& current);

// Compares the element's arguments after its name with the given ones, in order, until the first
// that differs (which raises the refusal): each read counts on the element.
template <class Element, class... Args>
void creationArgumentsCompared(Element const& element, Args const&... args) {
  static constexpr auto names = creationNames<Element>();
  auto const given = std::forward_as_tuple(args...);
  [&]<class... Row, std::size_t... I>(RowList<Row...>, std::index_sequence<I...>) {
    auto const compared = [&]<std::size_t J, class R>(std::integral_constant<std::size_t, J>, R*) {
      if constexpr (J == 0) {
        return true;  // the name: the element was found under it
      } else {
        typename R::Type const current = R::read(element);
        auto const& argument = std::get<J>(given);
        if (creationArgumentEqual<typename R::Type>(current, argument)) return true;
        elementReinstantiationRefused(element.name(), names[J], creationArgumentText<typename R::Type>(argument),
                                      creationArgumentText(current));
      }
    };
    (compared(std::integral_constant<std::size_t, I>(), static_cast<Row*>(nullptr)) && ...);
  }(CreationRows<Element>{}, std::index_sequence_for<Args...>());
}

// xIs(name, args...): files a new element and notifies, or keeps the element of that name when
// every argument equals; one write of the holder either way.
template <class A, class Record, class... Args>
ValidPtr<typename A::Element> collectionIs(Record& record, Name const& name, Args const&... args) {
  static_assert(sizeof...(Args) + 1 == CreationRows<typename A::Element>::size, "an element is made from all its arguments");
  if (typename A::Element* const existing = A::map(record).find(name)) {
    Ptr<typename A::Element> const held(existing);
    creationArgumentsCompared(*existing, name, args...);
    record.writeCountInc();
    return ValidPtr<typename A::Element>(held);
  }
  Ptr<typename A::Element> const fresh = collectionNew<A>(record, name, args...);
  record.writeCountInc();
  keyedNotify<A>(record, name);
  return ValidPtr<typename A::Element>(fresh);
}

// The removal of a filed element under its name: out of the map, the holder's write, no parent,
// the notification. An element no longer filed (an iterator's, removed through it before) is no
// change: null.
template <class A, class Record>
Ptr<typename A::Element> elementRemoved(Record& record, typename A::Element& element, Name const& name) {
  Ptr<typename A::Element> removed(&element);
  if (!A::map(record).deleteMember(&element)) return Ptr<typename A::Element>();
  record.writeCountInc();
  removed->parentIs(Ptr<Entity>());
  keyedNotify<A>(record, name);
  return removed;
}


// --- the adapter's members ----------------------------------------------------------------------

// xNboAttrLogAdapterIs: makes or refreshes the element's adapter on this adapter's output and
// writes the element's insert record, unless a reused adapter is quiet; again when the output
// refuses it. The output argument is not used: the element goes where this adapter writes.
template <class A, class Adapter>
Ptr<typename A::Element::ZelNboAttrLogSa> elementAdapterIs(Adapter& adapter, PtrInterface::NotifieeConst::Zel_BitSet mask,
                                                          Ptr<typename A::Element> const& element, unsigned int n,
                                                          Ptr<NboAttrLog::Out> const&, PtrInterface* p) {
  Ptr<typename A::Element::ZelNboAttrLogSa> elementAdapter;
  Ptr<typename A::Element::ZelNboAttrLogSa> made;
  retriedOnRefusal([&] { elementAdapter = heldAdapterWritten(adapter, A::id, mask, element, n, p, made); });
  return elementAdapter;
}

// xNboAttrLogAdapterDel: takes the element's adapter off this adapter's output.
template <class A, class Adapter>
Ptr<typename A::Element::ZelNboAttrLogSa> elementAdapterDel(Adapter& adapter, Ptr<typename A::Element> const& element) {
  return heldAdapterDel(adapter, element);
}

// The insert record of a filed element, through the element's own adapter (made or refreshed for
// this adapter's output); an identifier the output cannot give yet, or an output that keeps refusing,
// leaves the key dirty for the next pass. True when a record went out.
template <class A, class Adapter>
bool elementInsertSent(Adapter& adapter, Name const& key, Ptr<typename A::Element> const& element) {
  using ElementAdapter = typename A::Element::ZelNboAttrLogSa;
  Ptr<ElementAdapter> elementAdapter;
  Ptr<ElementAdapter> made;  // by a refused attempt: its record is still owed
  try {
    retriedOnRefusal([&] {
      elementAdapter = heldAdapterWritten(adapter, A::id, heldMaskOf(adapter), element, 1, adapter.pointer(), made);
    });
  } catch (AttrLogRecordException const&) {
    keyLeftForNextPass<A>(adapter, key);
    return false;
  } catch (EntityIdUnavailableException const&) {
    keyLeftForNextPass<A>(adapter, key);
    return false;
  }
  if (!elementAdapter) return true;
  adapter.doFixChildFlags(Ptr<StreamAdapter>(elementAdapter));
  if (adapter.syncMode() == StreamAdapter::SyncMode::resyncing ||
      adapter.flagsHave(StreamAdapter::scheduledFlowOutBit)) {
    elementAdapter->doThis();
  }
  return true;
}

// zelHandleXSerializeSing: the element writer, for one key and its element (null: gone).
template <class A, class Adapter>
void elementWrite(Adapter& adapter, Name const& key, Ptr<typename A::Element> const& element) {
  keyedElementSent<A>(adapter, key, element);
}

// onX(name), the adapter's reactor of the collection: the key's element as the collection holds it
// now, one read of the holder.
template <class A, class Adapter>
void elementChanged(Adapter& adapter, Name const& key) {
  Ptr<typename A::Owner> const holder(adapter.recordRaw());
  if (!holder) return;  // a weakly held holder that is gone has nothing to tell
  keyedElementSent<A>(adapter, key, collectionFound<A>(*holder, key));
}

// doRemountSelf, after the adapter took its new output: every element's adapter for it lets go.
template <class A, class Adapter>
void collectionRemounted(Adapter& adapter) {
  Ptr<typename A::Owner> const holder(adapter.recordRaw());
  if (!holder) return;
  for (typename A::Map::Iterator at(A::map(*holder)); at; at.advance()) {
    heldAdapterDel(adapter, collectionFound<A>(*holder, at->name()));
  }
}

// --- the reader ---------------------------------------------------------------------------------

// One creation argument of a received insert record: an unknown enumerator is kept and counted, an
// out-of-range value raises; a message channel hears of each entity reference read.
template <class T>
T elementArgumentReceived(NboAttrLog::In& input, StreamAdapter& adapter) {
  T value = receivedValue<T>(input, adapter);
  if constexpr (requires { typename T::element_type; }) {
    if (adapter.msgChannel()) adapter.msgChannel()->modeIs(MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
  }
  return value;
}

template <class Element>
auto elementArgumentsReceived(NboAttrLog::In& input, StreamAdapter& adapter) {
  // A braced list reads its parts left to right.
  return [&]<class... Row>(RowList<Row...>) {
    return std::tuple<typename Row::Type...>{elementArgumentReceived<typename Row::Type>(input, adapter)...};
  }(CreationRows<Element>{});
}

// The element that the peer announced by its own creation record ahead of this insert, because a
// record that refers to it went out first: bound here under the insert's identifier, of no holder's,
// of the insert's name, which the holder does not file yet. Null when there is none.
template <class A, class Adapter>
Ptr<typename A::Element> elementAnnounced(Adapter& adapter, NboAttrLog::In& input, Name const& key,
                                          typename A::Owner& holder) {
  Ptr<NboAttrLog::Demuxer> const demuxer = adapter.streamDemuxer();
  if (!demuxer || A::map(holder).find(key)) return Ptr<typename A::Element>();
  Ptr<StreamAdapter> const bound = demuxer->adapter(input.peekEntityId());
  auto* const element = bound ? dynamic_cast<typename A::Element*>(bound->zelNotifierEntity()) : nullptr;
  if (!element || element->parentRaw() || !(element->name() == key)) return Ptr<typename A::Element>();
  return Ptr<typename A::Element>(element);
}

// An insert record. From the adapter's own connection the element is filed (or kept when its
// arguments are equal), and the element's adapter bound to the sender's by the writer's receiving
// branch, which the reader runs itself when no notification reached it; an element of that name
// with other arguments is removed and the received one filed in its place. From another stream the
// record is only read, and the writer answers with the key's element as it is here.
template <class A, class Adapter>
void elementInsertReceived(Adapter& adapter, NboAttrLog::In& input, bool own, WrappedValue const& wrapped) {
  auto const arguments = elementArgumentsReceived<typename A::Element>(input, adapter);
  wrapped.skipToValueEnd(input);
  Name const& key = std::get<0>(arguments);
  if (!own) {
    Expect const scope(Exception::nameInUseId);
    (adapter.*A::keyedWriter)(key);
    return;
  }
  Ptr<typename A::Owner> const holder(adapter.recordRaw());
  if (!holder) return;
  // An announced element is the one filed, so that what refers to it refers to the holder's element
  // rather than to a second copy.
  Ptr<typename A::Element> const announced = elementAnnounced<A>(adapter, input, key, *holder);
  auto const filed = [&] {
    if (announced) {
      elementFiledHere<A>(*holder, *announced);
      holder->writeCountInc();
      keyedNotify<A>(*holder, key);
      return announced;
    }
    return std::apply([&](auto const&... values) { return Ptr<typename A::Element>((holder.ptr()->*A::mutator)(values...)); },
                      arguments);
  };
  Ptr<typename A::Element> element;
  try {
    Expect const scope(Exception::nameInUseId);
    EntityId const elementId = input.peekEntityId();
    if (adapter.flagsHave(StreamAdapter::echoBit)) {
      Ptr<typename A::Element> const existing = collectionFound<A>(*holder, key);
      if (Ptr<NboAttrLog::Demuxer> const demuxer = adapter.streamDemuxer()) {
        demuxer->checkEphemeralEntityDeletion(Ptr<Entity>(existing), elementId, true);
      }
    }
    {
      MsgChannel::DeserializingEidAnchor const anchor(elementId, holder.ptr());
      element = filed();
    }
    // Kept as it was: no notification reached the writer, which binds the element's adapter now.
    if (adapter.flagsHave(StreamAdapter::echoBit)) (adapter.*A::keyedWriter)(key);
  } catch (NameInUseException const&) {
    (holder.ptr()->*A::deleter)(key);
    adapter.flagIs(StreamAdapter::echoBit, true);
    element = filed();
  }
  element->zelMarkedForDeletionIs(false);
  if (adapter.msgChannel()) adapter.msgChannel()->modeIs(MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
}

// --- reflection ---------------------------------------------------------------------------------

// Reflection's set: an element made from a list of its creation arguments (or the one of that name
// kept, when every argument equals).
template <class A, class Handle>
Ptr<GenericIf> collectionReflectedSet(Handle& handle, typename A::Owner& holder, Ptr<GenericIf> const& value,
                                      char const* name) {
  using Element = typename A::Element;
  auto const* listHandle = dynamic_cast<GenericIf::List_ const*>(value.ptr());
  if (!listHandle) GenericIf::throwTypeException("Zel::GenericIf::List_");
  // A copy of the caller's list: its item handles are shared, the list itself is untouched.
  GenericIf::List const list =
      *static_cast<GenericIf::List const*>(listHandle->voidPtrIs(Ptr<ZelType const>(GenericIf::List::_fwkType())));
  static constexpr auto names = creationNames<Element>();
  // The arguments in list order, each checked, before anything changes; an item the list lacks is
  // an empty one.
  auto const arguments = [&]<class... Row, std::size_t... I>(RowList<Row...>, std::index_sequence<I...>) {
    return std::tuple<typename Row::Type...>{Reflected<typename Row::Type>::value(list.at(I).ptr(), names[I])...};
  }(CreationRows<Element>{}, std::make_index_sequence<CreationRows<Element>::size>());
  if (list.size() > CreationRows<Element>::size) GenericIf::throwUnknownArgException(name);
  Ptr<Element> const element = std::apply(
      [&](auto const&... values) { return Ptr<Element>((holder.*A::mutator)(values...)); }, arguments);
  return ZelType::genericIf(element.ptr(), handle.isConst());
}

// --- the type object ----------------------------------------------------------------------------

// childAttrLogIs for the collection: the element's adapter under its holder's adapter for `out`.
// An element without a holder of Record's class, or a holder without an adapter of its class on
// `out`, gets nothing.
template <auto member, AttributeId attrId, unsigned bit, auto mutatorFn, auto deleterFn, auto writerFn, auto walkFn,
          auto reactorFn>
template <class Record>
bool RecordCollection<member, attrId, bit, mutatorFn, deleterFn, writerFn, walkFn, reactorFn>::childAttrLogFor(
    Name const& attr, char const* name, Ptr<PtrInterface> const& child, Ptr<NboAttrLog::Out> const& out) {
  return heldAdapterAttached<Element, Record>(attr, name, child, out, [](auto& adapter, auto const& element) {
    elementAdapterIs<RecordCollection>(adapter, attachMaskOf(adapter), element, 1, adapter.nboAttrLogOut(),
                                       adapter.pointer());
  });
}

} // namespace Zel::Runtime
