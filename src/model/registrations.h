// The stream types of the data model: which classes stand behind which type
// number on disk, and their registration in the converter's order.
#pragma once

#include "streams/registry.h"

namespace zelm {

// Only the collection and the three lists are ever registered; records
// travel bare, inside their lists.
extern const StreamRegistration CollectionRegistration;
extern const StreamRegistration QuestionListRegistration;
extern const StreamRegistration TestListRegistration;
extern const StreamRegistration MarkListRegistration;
extern const StreamRegistration QuestionRecordRegistration;
extern const StreamRegistration HeaderTextsRegistration;
extern const StreamRegistration MarkEntryRegistration;
// Type number 20002 read as a StoredTestList, which takes no slot and opens
// no file; never put into the registry (ObjectStream::ReadObjectAs takes it).
extern const StreamRegistration StoredTestListRegistration;

// Registers the collection, TestList, QuestionList and MarkList, in that
// order (a later registration is found first). Once per run: a second call
// before ClearStreamTypes is run-time error 212.
void RegisterModelStreamTypes();

}  // namespace zelm
