/*
 * Turns paged service listings into the project tree and tells observers about each step.
 * CDMController starts loaders; a loader sends its page requests through the shared RequestQueue,
 * joins the pages and reports nodes back through CDMDelegate, which the controller implements by
 * changing the tree and notifying. Hub and project loaders together decide the tree status, while
 * folder loaders only affect the node they fill. A loader must be registered with startLoader
 * before its fetch, since its onFinished handler is what removes it from the controller's sets and
 * schedules its deletion.
 */
#include "app/cloud/CDMController.h"

#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "app/cloud/LoginAPI.h"
#include "app/cloud/VendrixAPI.h"
#include "morvane/ServiceSettings.h"

namespace zuzara {
namespace {

// Matched against a hub's attributes, extension, type; HubsLoader skips hubs with another value.
const QString personalHubType = QStringLiteral("hubs:morvane.nimbra:PersonalHub");

// One path segment: an identifier can never add a segment or a query.
QString segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id, "!$&'()*+,;=:@")); }

// Hubs, projects and top folders are read from the project service, folder contents from the data
// service.
QString projectUrl(const QString& path) { return morvane::serviceSettings().projectBase + path; }
QString dataUrl(const QString& path) { return morvane::serviceSettings().dataBase + path; }

// A text member; null when absent or not a text.
QString textOf(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  return value.isString() ? value.toString() : QString();
}

// Only status 200 with a "data" array counts. An empty array is still accepted and means an empty
// listing, while a 200 without the array is a failure.
bool isAccepted(const ResponseData& r) {
  return r.response && !r.response->isEmpty() && r.statusCode == 200 && r.response->value("data").isArray();
}

// The next page: "links" → "next" as a text or as an object with "href",
// resolved against the page's own address. Null when there is none.
QString nextLink(const QJsonObject& page, const QString& pageUrl) {
  const QJsonValue next = page.value("links").toObject().value("next");
  const QString link = next.isString() ? next.toString() : next.toObject().value("href").toString();
  if (link.isEmpty()) return {};
  // A relative link keeps the page's path: "?page=2" on a page at /a/list becomes /a/list?page=2.
  return QUrl(pageUrl).resolved(QUrl(link)).toString(QUrl::FullyEncoded);
}

}  // namespace

// ---- RequestQueue -----------------------------------------------------------

RequestQueue::RequestQueue(int limit, Sender sender)
    : limit_(limit < 1 ? 1 : limit), sender_(sender ? std::move(sender) : Sender(&VendrixAPI::getListing)) {}

RequestQueue::~RequestQueue() = default;

void RequestQueue::get(const QString& url, QObject* receiver, ResponseBlock done) {
  pending_.push_back({url, QPointer<QObject>(receiver), std::move(done)});
  pump();
}

void RequestQueue::clear() { pending_.clear(); }

// Fills the free slots from the front of the queue. It runs after each new request and each
// completion, so waiting jobs need no timer to get started.
void RequestQueue::pump() {
  while (inFlight_ < limit_ && !pending_.empty()) {
    Job job = std::move(pending_.front());
    pending_.pop_front();
    if (!job.receiver) continue;  // nobody is waiting for it any more
    // Counted before sending, so the slot is taken even if the sender were to call back at once.
    ++inFlight_;
    peak_ = std::max(peak_, inFlight_);
    // The completion may outlive the queue. The weak pointer expires with the queue's alive_
    // member, and the reply is then ignored instead of touching a destroyed object.
    std::weak_ptr<int> alive = alive_;
    auto complete = [this, alive, job](const ResponseData& data) {
      if (alive.lock()) finished(job, data);
    };
    // An unsent request is completed from the event loop, not from here, so get returns before its
    // callback runs and the slot is released by the same path as a real reply.
    if (!sender_(job.url, complete)) QTimer::singleShot(0, [complete] { complete(ResponseData{}); });
  }
}

void RequestQueue::finished(const Job& job, const ResponseData& data) {
  // The slot is freed before the callback, so a request made inside it can start a waiting job.
  // With limit 4 and four running, the count drops to 3, the callback asks for its next page, and
  // get sends the oldest waiting job, which may belong to another loader.
  --inFlight_;
  if (job.receiver && job.done) job.done(data);
  pump();
}

// ---- CDMDelegate ------------------------------------------------------------

void CDMDelegate::receivedHub(const QString&, const QString&) {}
void CDMDelegate::receivedProject(const std::shared_ptr<ProjectNode>&) {}
void CDMDelegate::receivedProjectFolder(const QString&, const QString&, const Node::Ptr&) {}
void CDMDelegate::willReplaceChildren(const Node::Ptr&) {}
void CDMDelegate::receivedFolder(const std::shared_ptr<FolderNode>&, const Node::Ptr&) {}
void CDMDelegate::receivedItem(const std::shared_ptr<ItemNode>&, const Node::Ptr&) {}
void CDMDelegate::onReceivedError(const CloudError*) {}

// ---- ListingLoader ----------------------------------------------------------

ListingLoader::ListingLoader(CDMDelegate* delegate, RequestQueue* queue) : delegate_(delegate), queue_(queue) {}

// The flag is set before finish so that the onFinished handler sees isCancelled. A request already
// sent is not aborted; receivedPage discards its reply.
void ListingLoader::cancel() {
  cancelled_ = true;
  finish();
}

// Clears the paging state first because one loader may read several listings in turn, as
// FolderLoader does; the page limit and the repeat check therefore apply to each listing
// separately.
void ListingLoader::fetchListing(const QString& url, std::function<void(const Listing&)> done) {
  listing_ = {};
  pages_ = 0;
  visited_.clear();
  done_ = std::move(done);
  requestPage(url);
}

void ListingLoader::requestPage(const QString& url) {
  // Page 1000 is still requested and the next one is refused, which bounds a service that keeps
  // producing new links.
  if (++pages_ > kMaxPages) return fail(0, QStringLiteral("too many pages"));
  // Catches a cycle at its first repeat: pages A, B, A fail when A comes up again, not after a
  // thousand requests.
  if (visited_.contains(url)) return fail(0, QStringLiteral("a next page repeats an earlier one"));
  visited_.insert(url);
  queue_->get(url, this, [this, url](const ResponseData& r) { receivedPage(url, r); });
}

void ListingLoader::receivedPage(const QString& url, const ResponseData& r) {
  // A reply can arrive after cancel, because the loader is deleted later and is still a live
  // receiver until then.
  if (cancelled_ || finished_) return;
  if (!isAccepted(r)) return fail(static_cast<int>(r.statusCode), QStringLiteral("the listing was refused"));
  for (const QJsonValue& v : r.response->value("data").toArray()) listing_.data.append(v);
  for (const QJsonValue& v : r.response->value("included").toArray()) listing_.included.append(v);
  const QString next = nextLink(*r.response, url);
  if (next.isEmpty()) {
    // Both members are emptied before the callback runs, since fetchListing called from inside it
    // would overwrite the listing and the very function being executed.
    const Listing whole = std::exchange(listing_, {});
    const auto done = std::exchange(done_, nullptr);  // it may start the next listing
    return done(whole);
  }
  // The link comes from the reply, so its address is checked before a request is made to it.
  if (!VendrixAPI::isListingAddress(next)) return fail(0, QStringLiteral("a next page is not on the service"));
  requestPage(next);
}

void ListingLoader::fail(int code, const QString& message) {
  if (cancelled_ || finished_) return;
  // Set before the delegate and onFinished are called, because the controller reads hasFailed when
  // the loader finishes.
  failed_ = true;
  const CloudError error{QString::fromLatin1(kListingFailed), code, message};
  if (delegate_) delegate_->onReceivedError(&error);
  finish();
}

void ListingLoader::finish() {
  if (finished_) return;
  // Set before the callback, so a cancel or a second finish made from within it returns at once
  // and onFinished runs a single time.
  finished_ = true;
  if (onFinished) onFinished(this);
}

// ---- HubsLoader, ProjectsLoader ---------------------------------------------

void HubsLoader::fetch() {
  fetchListing(projectUrl(QStringLiteral("/hubs")), [this](const Listing& l) { receivedResponse(l); });
}

void HubsLoader::receivedResponse(const Listing& listing) {
  if (listing.data.isEmpty()) {
    // Reported directly and not through fail: the request itself succeeded, so hasFailed stays
    // false and the controller does not count it as a failed listing.
    const CloudError error{QString::fromLatin1(kNoHubFound), 200, {}};
    if (delegate()) delegate()->onReceivedError(&error);
    return finish();
  }
  for (const QJsonValue& v : listing.data) {
    const QJsonObject hub = v.toObject();
    const QString type = hub.value("attributes").toObject().value("extension").toObject().value("type").toString();
    if (hub.value("type").toString() != QLatin1String("hubs") || type != personalHubType) continue;
    // Tested for each hub because a delegate call may cancel this loader.
    if (isCancelled() || !delegate()) break;
    delegate()->receivedHub(textOf(hub, "id"), QStringLiteral("PersonalHub"));
  }
  finish();
}

ProjectsLoader::ProjectsLoader(const QString& hubID, CDMDelegate* delegate, RequestQueue* queue)
    : ListingLoader(delegate, queue), hubID_(hubID) {}

void ProjectsLoader::fetch() {
  fetchListing(projectUrl("/hubs/" + segment(hubID_) + "/projects"), [this](const Listing& l) { receivedResponse(l); });
}

void ProjectsLoader::receivedResponse(const Listing& listing) {
  for (const QJsonValue& v : listing.data) {
    const QJsonObject element = v.toObject();
    const QString name = textOf(element.value("attributes").toObject(), "name");
    if (element.value("type").toString() != QLatin1String("projects") || name.isNull()) continue;
    if (isCancelled() || !delegate()) break;
    auto project = std::make_shared<ProjectNode>(name, textOf(element, "id"));
    // Kept on the node because loading the project's children later needs the hub id in the
    // address.
    project->hubID = hubID_;
    delegate()->receivedProject(project);
  }
  finish();
}

// ---- FolderLoader -----------------------------------------------------------

FolderLoader::FolderLoader(const QString& hubID, const QString& projectID, const QString& parentFolderID,
                           const Node::Ptr& parent, CDMDelegate* delegate, RequestQueue* queue)
    : ListingLoader(delegate, queue),
      parent_(parent),
      hubID_(hubID),
      projectID_(projectID),
      parentFolderID_(parentFolderID) {}

// The caller owns the returned loader until startLoader gives it a parent. Follow with
// fetchProjectRootFolder, which needs the hub id set here.
FolderLoader* FolderLoader::initWithHubID(const QString& hubID, const QString& projectID, const Node::Ptr& parent,
                                          CDMDelegate* delegate, RequestQueue* queue) {
  return new FolderLoader(hubID, projectID, {}, parent, delegate, queue);
}

// Follow with fetchContents; the hub id is left empty because the contents address does not use
// it.
FolderLoader* FolderLoader::initWithProjectID(const QString& projectID, const QString& parentFolderID,
                                              const Node::Ptr& parent, CDMDelegate* delegate, RequestQueue* queue) {
  return new FolderLoader({}, projectID, parentFolderID, parent, delegate, queue);
}

void FolderLoader::fetchProjectRootFolder() {
  fetchListing(projectUrl("/hubs/" + segment(hubID_) + "/projects/" + segment(projectID_) + "/topFolders"),
               [this](const Listing& l) { receivedTopFolderResponse(l); });
}

void FolderLoader::receivedTopFolderResponse(const Listing& listing) {
  for (const QJsonValue& v : listing.data) {
    const QJsonObject element = v.toObject();
    const QString id = textOf(element, "id");
    if (element.value("type").toString() != QLatin1String("folders") || id.isEmpty()) continue;
    folders_.append(id);
    topFolderID_ = id;
    if (delegate()) delegate()->receivedProjectFolder(id, projectID_, parent());
    // No finish is needed here, as cancel has already done it.
    if (isCancelled()) return;
  }
  // With no top folder this goes straight to report, which empties the project and marks it
  // loaded.
  fetchNextFolder();
}

void FolderLoader::fetchContents() {
  folders_ = {parentFolderID_};
  fetchNextFolder();
}

// The folders' contents one after another, so that the children keep the
// order of the top-folder list.
void FolderLoader::fetchNextFolder() {
  // The number of listings received is also the index of the next folder. With two folders, size 0
  // requests the first, size 1 the second, and size 2 reports. If one listing fails the loader
  // finishes without reaching report, so the node is not changed by a partial result.
  if (contents_.size() == static_cast<std::size_t>(folders_.size())) return report();
  const QString folderID = folders_[static_cast<qsizetype>(contents_.size())];
  fetchListing(dataUrl("/projects/" + segment(projectID_) + "/folders/" + segment(folderID) + "/contents"),
               [this, folderID](const Listing& l) { receivedFolderResponse(folderID, l); });
}

void FolderLoader::receivedFolderResponse(const QString& folderID, const Listing& listing) {
  contents_.emplace_back(folderID, listing);
  fetchNextFolder();
}

void FolderLoader::report() {
  // The loader holds its node weakly, so a node dropped from the tree during the load is not kept
  // alive; the strong pointer taken here keeps it valid through the delegate calls below.
  const Node::Ptr parent = this->parent();
  if (!parent || !delegate() || isCancelled()) return finish();
  if (parent->type() == 0 && !topFolderID_.isEmpty()) static_cast<ProjectNode&>(*parent).topFolderID = topFolderID_;
  delegate()->willReplaceChildren(parent);
  for (const auto& [folderID, listing] : contents_) {
    // Maps version ids to their numbers as text, built before the items that refer to them. An
    // included entry with id v7 and versionNumber 3 gives "3" to the item whose tip is v7; an item
    // whose tip is not listed gets an empty version.
    QHash<QString, QString> versions;
    for (const QJsonValue& v : listing.included) {
      const QJsonObject element = v.toObject();
      const QJsonValue number = element.value("attributes").toObject().value("versionNumber");
      if (!number.isUndefined()) versions.insert(textOf(element, "id"), number.toVariant().toString());
    }
    for (const QJsonValue& v : listing.data) {
      // Each delegate call can lead an observer to reload or clear the tree, which cancels this
      // loader; the remaining children must then not be added.
      if (isCancelled()) return;
      const QJsonObject element = v.toObject();
      const QString id = textOf(element, "id");
      const QJsonObject attributes = element.value("attributes").toObject();
      const QString title = textOf(attributes, "displayName");
      if (id.isEmpty() || attributes.isEmpty() || title.isNull()) continue;
      const QString type = element.value("type").toString();
      if (type == QLatin1String("folders")) {
        auto folder = std::make_shared<FolderNode>(title, id);
        folder->projectID = projectID_;
        folder->lastModifiedDate = textOf(attributes, "lastModifiedTime");
        folder->owner = textOf(attributes, "createUserId");
        // Set before the delegate call, so observers notified from it already find the parent on
        // the node.
        folder->setParent(parent);
        delegate()->receivedFolder(folder, parent);
      } else if (type == QLatin1String("items")) {
        auto item = std::make_shared<ItemNode>(title, id);
        item->folderID = folderID;
        item->projectID = projectID_;
        item->lastModifiedDate = textOf(attributes, "lastModifiedTime");
        item->owner = textOf(attributes, "createUserId");
        item->setParent(parent);
        const QJsonObject tip =
            element.value("relationships").toObject().value("tip").toObject().value("data").toObject();
        if (tip.contains("id") && tip.value("type").toString() == QLatin1String("versions"))
          item->version = versions.value(textOf(tip, "id"));
        delegate()->receivedItem(item, parent);
      }
    }
  }
  finish();
}

// ---- CDMController ----------------------------------------------------------

CDMController::CDMController(UserData& userData, int maxRequestsInFlight, RequestQueue::Sender sender)
    : userData_(userData), queue_(maxRequestsInFlight, std::move(sender)) {}

// Handlers are removed first so that cancelling does not call back into a controller being
// destroyed. The loaders are deleted here, not later, while the queue and the delegate they point
// to still exist.
CDMController::~CDMController() {
  for (ListingLoader* loader : QSet<ListingLoader*>(loaders_)) {
    loader->onFinished = nullptr;
    loader->cancel();
    delete loader;
  }
}

// Queued requests are dropped and loaders cancelled before the tree is cleared, so no late reply
// can add nodes to the new one. The loops walk a copy because cancel leads to loaderFinished,
// which removes from loaders_. The status is assigned directly, so observers are told even when it
// stays the same, as the project list has been emptied.
void CDMController::reset(TreeStatus status) {
  queue_.clear();
  for (ListingLoader* loader : QSet<ListingLoader*>(loaders_)) loader->cancel();
  nodeLoads_.clear();
  topLevelFailed_ = false;
  userData_.projects->clear();
  status_ = status;
  sendChangeNotification(nullptr);
}

void CDMController::start() {
  if (!LoginAPI::isConfigured()) return reset(TreeStatus::notConfigured);
  reset(TreeStatus::loading);
  auto* hubs = new HubsLoader(this, &queue_);
  // Registered before fetch, so the tree counts as loading from the first request on.
  startLoader(hubs, true);
  hubs->fetch();
}

void CDMController::clearProjects() { reset(TreeStatus::idle); }

void CDMController::startLoader(ListingLoader* loader, bool topLevel) {
  loader->setParent(this);
  loaders_.insert(loader);
  if (topLevel) topLevel_.insert(loader);
  loader->onFinished = [this](ListingLoader* l) { loaderFinished(l); };
}

void CDMController::loaderFinished(ListingLoader* loader) {
  loaders_.remove(loader);
  const bool wasTopLevel = topLevel_.remove(loader);
  // Erases only entries that still point to this loader, so a newer load of the same node is left
  // alone.
  for (auto it = nodeLoads_.begin(); it != nodeLoads_.end();)
    it = it->second == loader ? nodeLoads_.erase(it) : std::next(it);
  // Deferred because this runs inside the loader's own finish, often within its reply callback.
  loader->deleteLater();
  if (wasTopLevel && loader->hasFailed()) topLevelFailed_ = true;
  // The status settles when the last top-level loader ends. With one hub, the hub loader ends
  // while its project loader is still registered, so nothing changes until that one ends too. A
  // cancelled loader never settles it, and noHub is kept because the status is no longer loading.
  // One failure among several gives failed, even if other projects arrived.
  if (wasTopLevel && !loader->isCancelled() && topLevel_.isEmpty() && status_ == TreeStatus::loading)
    setStatus(topLevelFailed_ ? TreeStatus::failed : TreeStatus::ready);
}

void CDMController::setStatus(TreeStatus status) {
  if (status_ == status) return;
  status_ = status;
  sendChangeNotification(nullptr);
}

QString CDMController::statusText() const {
  switch (status_) {
    case TreeStatus::notConfigured: return LoginAPI::notConfiguredMessage();
    case TreeStatus::loading: return projects().isEmpty() ? QStringLiteral("Loading your projects...") : QString();
    case TreeStatus::failed: return QStringLiteral("Your cloud projects could not be loaded.");
    case TreeStatus::noHub: return QStringLiteral("Your account has no hub on the cloud.");
    case TreeStatus::ready: return projects().isEmpty() ? QStringLiteral("You have no cloud projects.") : QString();
    case TreeStatus::idle: return QStringLiteral("Sign in to see your cloud projects.");
  }
  return {};
}

Node::Ptr CDMController::find(const QString& identifier) const {
  for (const Node::Ptr& project : projects()) {
    if (project->identifier() == identifier) return project;
    if (Node::Ptr found = project->findChild(identifier)) return found;
  }
  return nullptr;
}

bool CDMController::reloadProject(const QString& projectID) {
  const Node::Ptr node = find(projectID);
  // The identifier search covers every node kind, so the type is checked before the node is
  // treated as a project.
  return node && node->type() == 0 && reload(node);
}

bool CDMController::reloadFolder(const QString& folderID) {
  const Node::Ptr node = find(folderID);
  return node && node->type() == 1 && reload(node);
}

// The running load is cancelled before the new one starts. Its handler then puts a loading node
// back to notLoaded and removes its map entry, which startChildrenLoad sets again; in the other
// order the old handler would undo the new state.
bool CDMController::reload(const Node::Ptr& node) {
  if (auto running = nodeLoads_.find(node.get()); running != nodeLoads_.end() && running->second)
    running->second->cancel();
  return startChildrenLoad(node);
}

bool CDMController::loadChildren(const Node::Ptr& node) {
  // Safe to call on each expansion of a view: a node already loading or loaded returns false and
  // causes no request.
  if (!node || (node->type() != 0 && node->type() != 1) || node->contents != Node::Contents::notLoaded) return false;
  return startChildrenLoad(node);
}

// While the load runs a node keeps the children it has; they are replaced
// only when the whole new listing has arrived.
bool CDMController::startChildrenLoad(const Node::Ptr& node) {
  FolderLoader* loader = nullptr;
  if (node->type() == 0) {
    const auto& project = static_cast<const ProjectNode&>(*node);
    loader = FolderLoader::initWithHubID(project.hubID, project.identifier(), node, this, &queue_);
  } else {
    const auto& folder = static_cast<const FolderNode&>(*node);
    loader = FolderLoader::initWithProjectID(folder.projectID, folder.identifier(), node, this, &queue_);
  }
  // A loaded node stays loaded during a reload, so a failed reload leaves both its children and
  // its state as they were.
  if (node->contents == Node::Contents::notLoaded) node->contents = Node::Contents::loading;
  startLoader(loader, false);
  nodeLoads_[node.get()] = loader;
  std::weak_ptr<Node> weak = node;
  // Replaces the handler set by startLoader, so it has to call loaderFinished itself. After a
  // successful load willReplaceChildren has already set loaded and the test below does not match.
  loader->onFinished = [this, weak](ListingLoader* l) {
    if (const Node::Ptr n = weak.lock(); n && n->contents == Node::Contents::loading)
      n->contents = Node::Contents::notLoaded;  // failed or cancelled: may be asked again
    loaderFinished(l);
  };
  if (node->type() == 0)
    loader->fetchProjectRootFolder();
  else
    loader->fetchContents();
  return true;
}

void CDMController::addObserver(QObject* observer, Selector selector) {
  if (!observer || !selector) return;
  // Keeps one selector per observer: adding the same observer again replaces the earlier one.
  removeObserver(observer);
  observers_.emplace_back(QPointer<QObject>(observer), std::move(selector));
}

void CDMController::removeObserver(QObject* observer) {
  // Entries whose observer has been destroyed are dropped in the same pass.
  std::erase_if(observers_, [observer](const auto& o) { return !o.first || o.first == observer; });
}

void CDMController::sendChangeNotification(const Node::Ptr& node) {
  const CDMNotification notification{QString::fromLatin1(kCDMChangedNotification), node};
  const auto observers = observers_;  // an observer may add or remove observers
  // The pointer is tested just before each call, so an observer destroyed by an earlier one is
  // skipped. One that was merely removed during this round is still called, as the copy contains
  // it.
  for (const auto& [observer, selector] : observers)
    if (observer) selector(notification);
}

// Runs while the hub loader is still registered, so the top-level set does not become empty
// between the hub listing and the project listings.
void CDMController::receivedHub(const QString& hubID, const QString&) {
  auto* loader = new ProjectsLoader(hubID, this, &queue_);
  startLoader(loader, true);
  loader->fetch();
}

void CDMController::receivedProject(const std::shared_ptr<ProjectNode>& project) {
  userData_.projects->append(project);
  sendChangeNotification(project);
}

void CDMController::willReplaceChildren(const Node::Ptr& parent) {
  parent->clearChildren();
  // Set before observers are told, so one that answers with loadChildren does not start a second
  // load.
  parent->contents = Node::Contents::loaded;
  sendChangeNotification(parent);
}

void CDMController::receivedFolder(const std::shared_ptr<FolderNode>& folder, const Node::Ptr& parent) {
  // Attached before the notification, so observers can already find the node in the tree.
  parent->addChild(folder);
  sendChangeNotification(folder);
}

void CDMController::receivedItem(const std::shared_ptr<ItemNode>& item, const Node::Ptr& parent) {
  parent->addChild(item);
  sendChangeNotification(item);
}

// Handles just the missing hub. Failed listings are noticed in loaderFinished through hasFailed,
// and for a folder load they leave the tree status unchanged.
void CDMController::onReceivedError(const CloudError* error) {
  if (!error) return;
  if (error->domain == QLatin1String(kNoHubFound)) {
    userData_.userStatus = QString::fromLatin1(kNoHubFound);
    status_ = TreeStatus::noHub;  // announced when the hub listing finishes
    topLevelFailed_ = false;
    sendChangeNotification(nullptr);
  }
}

}  // namespace zuzara
