# Finds the JDK for the Java binding: javac and java on the PATH, then the
# JNI headers of the same JDK. QU_JNI_FOUND tells whether java/ builds;
# QU_JAVA_FOUND whether the Java classes, tests and benchmark can be built.
# The library never links libjvm: the virtual machine is the host process.
set(QU_JNI_FOUND OFF)
set(QU_JAVA_FOUND OFF)
find_package(Java 17 COMPONENTS Development Runtime QUIET)
if(Java_FOUND)
  set(QU_JAVA_FOUND ON)
  # Without JAVA_HOME, look beside the javac on the PATH (its real path, so
  # that some other JDK installed on the machine is not picked up).
  if(NOT DEFINED ENV{JAVA_HOME})
    get_filename_component(QU_JAVAC_REAL ${Java_JAVAC_EXECUTABLE} REALPATH)
    get_filename_component(QU_JDK_DIR ${QU_JAVAC_REAL} DIRECTORY)
    get_filename_component(QU_JDK_DIR ${QU_JDK_DIR} DIRECTORY)
    set(ENV{JAVA_HOME} ${QU_JDK_DIR})
  endif()
  # Only the JVM component: the AWT library is not part of a headless JDK.
  find_package(JNI COMPONENTS JVM QUIET)
  if(JNI_FOUND OR (JAVA_INCLUDE_PATH AND JAVA_INCLUDE_PATH2))
    set(QU_JNI_FOUND ON)
    set(QU_JNI_INCLUDE_DIRS ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
  endif()
endif()
if(NOT QU_JNI_FOUND)
  message(STATUS "JNI headers not found: the library builds without the Java binding")
endif()

# The component with a serializable byte payload of any size that the JVM
# tests and the Java benchmark share, next to libquillora.so.
function(qu_add_java_payload_component)
  if(TARGET java_payload_component)
    return()
  endif()
  add_library(java_payload_component MODULE ${PROJECT_SOURCE_DIR}/tests/java/payload_component.cpp)
  target_include_directories(java_payload_component PRIVATE ${PROJECT_SOURCE_DIR}/include)
  set_target_properties(java_payload_component PROPERTIES PREFIX "" OUTPUT_NAME QuilloraJavaPayload
    LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:quillora>)
endfunction()
