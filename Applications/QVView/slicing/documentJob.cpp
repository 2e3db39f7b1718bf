/*
 * Prepares model containers for viewing and for building: margin first, then box, then cuts.
 * Opening a file and making a build request both end in the same refresh, so a job starts from
 * models in the state the workbench shows.
 */
#include "documentJob.h"

#include "fileThread.h"

void stampDocumentMargin(qvModelsContainer& models, const qvSlicingConfig_t& applicationConfig) {
  models.setMarginAll(applicationConfig.stripMargin);
}

void refreshDocumentModels(qvModelsContainer& models, const qvSlicingConfig_t& applicationConfig) {
  stampDocumentMargin(models, applicationConfig);
  models.updateBounds();
  models.refitCuts();
}

qvModelsContainer openDocumentFile(const std::wstring& path, const qvSlicingConfig_t& applicationConfig,
                                   const openEnvironment_t& environment) {
  qvModelsContainer document;
  // Stamped before the read, since the open places new models by this margin.
  stampDocumentMargin(document, applicationConfig);
  const qvplatform::sharedCriticalSection_t lock;
  const std::unique_ptr<qvFile> file = createFileObject(path, lock);
  if (!file) throw unknownFileFormat_ex();
  if (!openModelFileInto(*file, path, document, environment)) return qvModelsContainer();
  refreshDocumentModels(document, applicationConfig);
  return document;
}

buildRequest_t documentJob(const qvModelsContainer& document, const qvSlicingConfig_t& applicationConfig,
                           const buildJob_t& job) {
  buildRequest_t request(document);
  // Assigns only the job part of the request; the models copied in above stay.
  static_cast<buildJob_t&>(request) = job;
  refreshDocumentModels(request, applicationConfig);
  return request;
}
