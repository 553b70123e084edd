/*
 * Derives a studio page's view by pairing the list's state with whether it is listening, since
 * Waiting and Ready each stand for two situations.
 */
#include "domain/studio/studio_lists.h"

namespace tarvio {

StudioListView studioListView(const CompanyLiveListBase &list)
{
    switch (list.state()) {
    case CompanyLiveListBase::State::Waiting:
        return list.isListening() ? StudioListView::Waiting : StudioListView::Loading;
    case CompanyLiveListBase::State::Failed:
        return StudioListView::Failed;
    case CompanyLiveListBase::State::Ready:
        break;
    }
    // Ready without a listener means there was no studio to follow.
    return list.isListening() ? StudioListView::Ready : StudioListView::NoStudio;
}

} // namespace tarvio
