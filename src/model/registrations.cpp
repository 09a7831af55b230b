// The data model's stream types.
#include "model/registrations.h"

#include "model/lists.h"
#include "model/records.h"
#include "model/test_entry.h"

namespace zelm {

// Binds each class to its number on disk as a constant, then hands four of these to the stream
// registry. The extern declarations in registrations.h give the constants external linkage; const
// alone would keep them private here.
const StreamRegistration CollectionRegistration = MakeStreamRegistration<Collection>(TypeCollection);
const StreamRegistration QuestionListRegistration = MakeStreamRegistration<QuestionList>(TypeQuestionList);
const StreamRegistration TestListRegistration = MakeStreamRegistration<TestList>(TypeTestList);
const StreamRegistration MarkListRegistration = MakeStreamRegistration<MarkList>(TypeMarkList);
const StreamRegistration QuestionRecordRegistration = MakeStreamRegistration<QuestionRecord>(TypeQuestionRecord);
const StreamRegistration HeaderTextsRegistration = MakeStreamRegistration<HeaderTexts>(TypeHeaderTexts);
const StreamRegistration MarkEntryRegistration = MakeStreamRegistration<MarkEntry>(TypeMarkEntry);
// Shares its number with TestListRegistration, so the number alone cannot tell the two apart.
const StreamRegistration StoredTestListRegistration = MakeStreamRegistration<StoredTestList>(TypeTestList);

// Lookup runs against this order: MarkList is found first, Collection last.
void RegisterModelStreamTypes() {
  RegisterStreamType(CollectionRegistration);
  RegisterStreamType(TestListRegistration);
  RegisterStreamType(QuestionListRegistration);
  RegisterStreamType(MarkListRegistration);
}

}  // namespace zelm
