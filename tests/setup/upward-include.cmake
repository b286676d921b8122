# The layer check accepts the tree as it is and rejects a copy with one include running up a floor
# (a device file reaching into the deferred renderer), naming the file and the include.
# cmake -DSOURCE_DIR=<tree> -DSCRATCH=<folder> -P upward-include.cmake
set(check ${SOURCE_DIR}/cmake/CheckLayers.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -P ${check}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the layer check fails on the tree itself:\n${out}")
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(COPY ${SOURCE_DIR}/src ${SOURCE_DIR}/cmake DESTINATION ${SCRATCH})
file(READ ${SCRATCH}/src/device/Sampler.cpp text)
file(WRITE ${SCRATCH}/src/device/Sampler.cpp "#include \"deferred/GBufferSet.h\"\n${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SCRATCH} -P ${SCRATCH}/cmake/CheckLayers.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE ${SCRATCH})
if(result EQUAL 0)
  message(FATAL_ERROR "an include from src/device of deferred/GBufferSet.h passed the layer check")
endif()
if(NOT out MATCHES "src/device/Sampler.cpp: includes \"deferred/GBufferSet.h\"")
  message(FATAL_ERROR "the layer check failed without naming the upward include:\n${out}")
endif()
