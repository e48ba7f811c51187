# The worker's source files, relative to worker/, for the main build and the fuzzing build.
# Platform units come in pairs chosen here: _posix/_win by system, and extent sharing by cloning
# on Linux (_linux) with a stand-in that shares nothing elsewhere (_none), and batched reads through
# io_uring on Linux (_linux), one read after the other elsewhere (_none).

# The document codec: standard library only.
set(FOLIVRA_PSD_CODEC_SOURCES
  psd/cursor.cpp
  psd/descriptor.cpp
  psd/document.cpp
  psd/extent_sharing.cpp
  psd/fd_sink.cpp
  psd/file_io.cpp
  psd/image_resources.cpp
  psd/layer_records.cpp
  psd/linked_files.cpp
  psd/source.cpp
  psd/structure.cpp
  psd/tagged_blocks.cpp
  psd/text.cpp
  psd/writer.cpp)
if(WIN32)
  list(APPEND FOLIVRA_PSD_CODEC_SOURCES psd/file_io_win.cpp psd/windows_paths_win.cpp)
else()
  list(APPEND FOLIVRA_PSD_CODEC_SOURCES psd/file_io_posix.cpp)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND FOLIVRA_PSD_CODEC_SOURCES psd/extent_sharing_linux.cpp psd/batch_read_linux.cpp)
else()
  list(APPEND FOLIVRA_PSD_CODEC_SOURCES psd/extent_sharing_none.cpp psd/batch_read_none.cpp)
endif()

# Slimming, by layer (see README.md): the failure vocabulary, the XMP editor, document cleaning,
# the container interface, one container per format, the factory that picks one, and the pipeline
# (verification and safe replacement).
set(FOLIVRA_SLIMMING_SOURCES
  base/failure.cpp
  base/messages.cpp
  xmp/xml_rules.cpp
  xmp/xmp.cpp
  xmp/xmp_tree.cpp
  documents/clean_document.cpp
  documents/signature.cpp
  container/header_walk.cpp
  container/piece_file.cpp
  container/pieces.cpp
  photoshop/photoshop_file.cpp
  png/png.cpp
  png/png_file.cpp
  png/zlib_stream.cpp
  jpeg/jpeg.cpp
  jpeg/jpeg_file.cpp
  jpeg/md5.cpp
  tiff/tiff.cpp
  tiff/tiff_file.cpp
  tiff/tiff_layers.cpp
  factory/open_container.cpp
  slim/bulk_sharing.cpp
  slim/all_at_once.cpp
  slim/paths.cpp
  slim/process_file.cpp
  slim/rewrite.cpp
  slim/scan_file.cpp)
if(WIN32)
  list(APPEND FOLIVRA_SLIMMING_SOURCES slim/file_layer_win.cpp)
else()
  list(APPEND FOLIVRA_SLIMMING_SOURCES slim/file_layer_posix.cpp)
endif()
