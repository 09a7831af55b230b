// The data model's stream types.
#include "model/registrations.h"

#include "model/lists.h"
#include "model/records.h"
#include "model/test_entry.h"

namespace zelm {

// These definitions only pair a class with its type number; a type enters the registry when
// RegisterStreamType is called on its registration.
StreamRegistration CollectionRegistration = MakeStreamRegistration<Collection>(TypeCollection);
StreamRegistration QuestionListRegistration = MakeStreamRegistration<QuestionList>(TypeQuestionList);
StreamRegistration TestListRegistration = MakeStreamRegistration<TestList>(TypeTestList);
StreamRegistration MarkListRegistration = MakeStreamRegistration<MarkList>(TypeMarkList);
StreamRegistration QuestionRecordRegistration = MakeStreamRegistration<QuestionRecord>(TypeQuestionRecord);
StreamRegistration HeaderTextsRegistration = MakeStreamRegistration<HeaderTexts>(TypeHeaderTexts);
StreamRegistration MarkEntryRegistration = MakeStreamRegistration<MarkEntry>(TypeMarkEntry);
// Shares its type number with TestListRegistration. As a later registration is found first,
// registering this one after TestList would make ordinary reads of that number yield
// StoredTestList objects.
StreamRegistration StoredTestListRegistration = MakeStreamRegistration<StoredTestList>(TypeTestList);

// The calls follow a different order from the definitions above: TestList goes in before
// QuestionList.
void RegisterModelStreamTypes() {
  RegisterStreamType(CollectionRegistration);
  RegisterStreamType(TestListRegistration);
  RegisterStreamType(QuestionListRegistration);
  RegisterStreamType(MarkListRegistration);
}

}  // namespace zelm
