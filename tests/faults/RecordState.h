// A record's whole state as its reflection handle answers it: every attribute of its type object's
// attribute queue (every level's), read by identifier, as text; an owned child's attributes under
// the child's name, an entity reference as the referenced entity's name, and a collection's records
// under "collection[key]", each with its whole state (a collection of references: the referenced
// record's). Two records hold the same state when their snapshots are equal, whatever process or
// connection made them.
#pragma once

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/Runtime/AttributeKinds.h>
#include <Zel/Type.h>

#include <map>
#include <ostream>
#include <string>

namespace faults {

using RecordState = std::map<std::string, std::string>;

// An attribute whose value is an entity that the record is the parent of is an owned child.
inline bool ownedBy(Zel::GenericIfEntity const& value, Zel::GenericIf const& owner) {
  auto const* ownerHandle = dynamic_cast<Zel::GenericIfEntity const*>(&owner);
  Zel::Entity const* entity = value.entityRaw();
  return ownerHandle && entity && entity->parentRaw() == ownerHandle->entityRaw();
}

inline void stateInto(RecordState& state, std::string const& prefix, Zel::GenericIf& handle);

// Whether a keyed attribute files records that something else owns.
inline bool filesReferences(Zel::ZelAttr const& attr) {
  return attr.flags() == Zel::Runtime::AttrKinds::references.flags;
}

// How a collection files one of its records: "record" when under its own name with the holder as its
// parent, as an owning collection always files them, "reference" under its own name in a collection
// of references, whatever its parent; otherwise what is wrong.
inline std::string filingOf(Zel::GenericIf const& key, Zel::GenericIf& element, Zel::GenericIf const& holder,
                            bool references) {
  auto const* entity = dynamic_cast<Zel::GenericIfEntity const*>(&element);
  if (!entity || !entity->entityRaw()) return "misfiled: no record";
  Zel::Name const& name = *static_cast<Zel::Name const*>(key.voidPtrIs(Zel::Ptr<Zel::ZelType const>(Zel::Name::_fwkType())));
  if (!(entity->entityRaw()->name() == name)) return "misfiled: the record is named " + element.strRep().stdString();
  if (references) return "reference";
  if (!ownedBy(*entity, holder)) return "misfiled: another parent";
  return "record";
}

// A collection (an attribute keyed by name): its member count, and each record its walk finds.
inline void collectionStateInto(RecordState& state, std::string const& key, Zel::GenericIf& handle,
                                Zel::ZelAttr const& attr) {
  Zel::AttributeId const id = attr.id();
  Zel::Ptr<Zel::GenericIf> const count =
      handle.attributeOp(Zel::GenericIf::AttributeOp(id, Zel::GenericIf::AttributeOp::memberCount), nullptr, nullptr);
  std::size_t walked = 0;
  struct Walk {
    Zel::GenericIf& handle;
    Zel::GenericIf::AttributeIteratorConst at;
    ~Walk() { handle.attributeIterator_iterDel(at); }
  } walk{handle, handle.attributeIteratorConst(id)};
  Zel::GenericIf::AttributeIteratorConst const& at = walk.at;
  for (; handle.attributeIterator_nonNull(at); handle.attributeIterator_iterInc(at), ++walked) {
    Zel::Ptr<Zel::GenericIf const> const name = handle.attributeIterator_iterKey(at);
    Zel::Ptr<Zel::GenericIf> const element = handle.attributeIterator_iterObj(at);
    std::string const elementKey = key + "[" + name->strRep().stdString() + "]";
    state[elementKey] = filingOf(*name, *element, handle, filesReferences(attr));
    stateInto(state, elementKey + ".", *element);
  }
  std::string const members = count->strRep().stdString();
  state[key] = members == std::to_string(walked) ? members + " records"
                                                  : "misfiled: " + members + " members, " + std::to_string(walked) + " walked";
}

inline void stateInto(RecordState& state, std::string const& prefix, Zel::GenericIf& handle) {
  Zel::ZelType const* type = handle.type();
  if (!type) return;
  for (auto at = type->attributeQIterator(); at; ++at) {
    std::string const key = prefix + at->name().stdString();
    try {
      if (at->keyType()) {
        collectionStateInto(state, key, handle, *at);
        continue;
      }
      Zel::Ptr<Zel::GenericIf> const value =
          handle.attributeOp(Zel::GenericIf::AttributeOp(at->id(), Zel::GenericIf::AttributeOp::get), nullptr, nullptr);
      if (!value) {
        state[key] = "(none)";
        continue;
      }
      auto* entity = dynamic_cast<Zel::GenericIfEntity*>(value.ptr());
      if (entity && !entity->obj()) {
        state[key] = "(none)";
      } else if (entity && ownedBy(*entity, handle)) {
        state[key] = "child";
        stateInto(state, key + ".", *value);
      } else {
        state[key] = value->strRep().stdString();
      }
    } catch (Zel::Exception const& e) {
      state[key] = std::string("raises ") + e.what();
    }
  }
}

inline RecordState stateOf(Zel::Ptr<Zel::Entity> const& record) {
  RecordState state;
  Zel::Ptr<Zel::GenericIf> const handle = Zel::ZelType::genericIf(record.ptr(), true);
  if (handle) stateInto(state, "", *handle);
  return state;
}

// The records a state holds that their collection does not file as it files them.
inline std::string misfiled(RecordState const& state) {
  std::string text;
  for (auto const& [key, value] : state) {
    if (value.rfind("misfiled", 0) == 0) text += "  " + key + ": " + value + "\n";
  }
  return text;
}

// The attributes where two states differ, for a failure message. A child or a collection's record
// that one side lacks is told once, without its attributes.
inline std::string stateDifference(RecordState const& expected, RecordState const& actual) {
  std::string text;
  auto const lacking = [&](RecordState const& from, RecordState const& other, auto const& told) {
    std::string under;  // the attributes of what `other` lacks
    for (auto const& [key, value] : from) {
      if (!under.empty() && key.rfind(under, 0) == 0) continue;
      under.clear();
      auto const found = other.find(key);
      if (found != other.end()) continue;
      text += told(key, value);
      under = key + ".";
    }
  };
  lacking(expected, actual, [](std::string const& key, std::string const& value) {
    return "  " + key + ": " + value + " / missing\n";
  });
  for (auto const& [key, value] : expected) {
    auto const found = actual.find(key);
    if (found != actual.end() && found->second != value) text += "  " + key + ": " + value + " / " + found->second + "\n";
  }
  lacking(actual, expected, [](std::string const& key, std::string const& value) {
    return "  " + key + ": missing / " + value + "\n";
  });
  return text;
}

} // namespace faults
