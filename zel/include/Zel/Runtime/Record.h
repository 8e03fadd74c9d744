// The record runtime: what every generated record does with its attributes, one file per concern and
// one per row kind. A generated record includes this header.
//
//   WireKind.h        how a value of each C++ type travels and reflects
//   IdDispatch.h      finding by attribute identifier (every handle and adapter)
//   RowTable.h        the attribute table and the hooks every row kind answers
//   Reactors.h        the reactor list, the notification pass, the serving reactors
//   WriterGate.h      what a writer asks before it writes; a value's attribute record
//   FlowOutState.h    the dirty bits of each level on an adapter's FlowOut
//   RecordAdapter.h   the attribute-log adapter: writers, flow-out step, reader, markers
//   CreationRecord.h  the creation record and the creation arguments
//   AdapterLookups.h  the record's lookups of its adapters
//   RecordHandle.h    the reflection handle
//   RecordType.h      the type object
//   ElementAdapter.h  the adapter of a held record (an owned child, an element) on its holder's output
//   KeyedRows.h       what every keyed row shares: dirty keys, the keyed pass, the walk, iteration
// and the row kinds: NameRow.h, ArgumentRow.h, SettableRow.h, StringRow.h, CounterRow.h,
// ReferenceRow.h, ChildRow.h, CollectionRow.h, ReferencesRow.h.
#pragma once

#include <Zel/Runtime/AdapterLookups.h>
#include <Zel/Runtime/ArgumentRow.h>
#include <Zel/Runtime/ChildRow.h>
#include <Zel/Runtime/CollectionRow.h>
#include <Zel/Runtime/CounterRow.h>
#include <Zel/Runtime/CreationRecord.h>
#include <Zel/Runtime/FlowOutState.h>
#include <Zel/Runtime/NameRow.h>
#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/RecordAdapter.h>
#include <Zel/Runtime/RecordHandle.h>
#include <Zel/Runtime/RecordType.h>
#include <Zel/Runtime/ReferenceRow.h>
#include <Zel/Runtime/ReferencesRow.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Runtime/SettableRow.h>
#include <Zel/Runtime/StringRow.h>
#include <Zel/Runtime/WireKind.h>
#include <Zel/Runtime/WriterGate.h>
